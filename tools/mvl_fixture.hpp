// Level files built from a few lines of description, byte for byte: the one
// writer of the layout outside the tool, shared by the tests, the generator
// and the fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mvlfiles_internal.hpp"

using bytes = std::vector<std::uint8_t>;

// Little-endian fields in a byte vector; the put functions grow it as needed.
void put16(bytes& b, std::size_t at, std::uint16_t v);
void put32(bytes& b, std::size_t at, std::uint32_t v);
std::uint16_t get16(const bytes& b, std::size_t at);
std::uint32_t get32(const bytes& b, std::size_t at);

// One level slot. Planes are stored in slot order from the end of the header
// unless start/length are forced.
struct fixture_level {
  int slot = 0;
  std::uint32_t used = 1;
  std::uint32_t crc = 0x12345678;
  std::uint32_t tag = 0xABCD;
  std::uint32_t specials = 0;
  std::string name = "Level";  // cut to the field's name_size bytes, NUL-padded
  bytes planes[mavpack::num_planes];
  bool force[mavpack::num_planes] = {false, false, false};  // record start/length below as given
  std::uint32_t start[mavpack::num_planes] = {0, 0, 0};
  std::uint32_t length[mavpack::num_planes] = {0, 0, 0};
};

struct fixture {
  char sig[4] = {'M', 'V', 'L', '1'};
  std::uint32_t version = static_cast<std::uint32_t>(mavpack::mvl_version);
  std::vector<fixture_level> levels;
  bytes trailing;
};

bytes build_file(const fixture& f);

// Offsets of a level record's fields in a built file.
std::size_t record_at(int slot);
std::size_t planestart_at(int slot, int plane);
std::size_t planelength_at(int slot, int plane);
