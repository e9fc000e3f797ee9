// Opening a level file for reading only, and one level's three planes as
// words, each plane with its own result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mvlfiles.hpp"

constexpr int map_side = 128;                              // cells a row and rows a plane
constexpr std::uint32_t plane_words = raw_plane_size / 2;  // 16384 = map_side²

// An open level file: its header, which owns the stream and holds the
// file's real size.
struct level_file {
  std::string path;
  filehdr_ptr hdr;
  std::uint64_t size() const { return hdr->file_size; }
};

// Opens path and reads its header. False with *err ("FILE: not a level
// file (...)", "FILE: is a FIFO") when it cannot be opened, is a directory,
// FIFO, device or socket, has no header of version 257, or its signature
// does not begin with "MV". No sanity check refuses it: the
// planes are judged one by one when they are read.
bool open_level_file(const std::string& path, level_file* out, std::string* err);

struct plane_data {
  bool ok = false;
  std::string problem;               // why not ok ("extends past EOF")
  std::vector<std::uint16_t> words;  // plane_words words when ok, row by row
  std::uint16_t at(int x, int y) const { return words[static_cast<std::size_t>(y) * map_side + x]; }
};

struct level_planes {
  int level = 0;
  plane_data planes[num_planes];
  bool all_ok() const;
};

// Reads the three planes of used level lvl. A stored length of 32768 is a
// raw plane; any other is expanded with the low 16 bits of the level's
// RLEWtag. A plane that fails a sanity check, cannot be read or does not
// expand to 32768 bytes is left not ok with its problem; the others are
// still read.
level_planes read_level_planes(level_file& file, int lvl);

// "W", "S" or "I".
char plane_letter(int p);
// The sanity check's message without its "Data plane " opening, in lower
// case where it begins a sentence: "extends past EOF", "has odd length".
std::string plane_problem_text(plane_check check);
