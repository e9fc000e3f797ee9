#include "commands/find.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/commands.hpp"
#include "commands/info.hpp"
#include "commands/word_blocks.hpp"
#include "fact_words.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;
using json = nlohmann::ordered_json;

namespace mvlmap {

namespace {

constexpr int trouble = 2;

struct find_args {
  find_request request;
  std::vector<std::string> args;  // the files, then the words
  std::string plane;
  std::vector<std::string> levels;  // "-l" arguments
};

// Hit lines as mvlmap's JSON output has them (json_line), written without
// building a document: the text of the file's name is the dump's, made once
// a file; the rest is numbers, a cell's two from a table. Lines gather in
// a buffer that goes out in large writes.
class hit_lines {
 public:
  hit_lines() {
    for (int v = 0; v < map_side; ++v) {
      small_[v].length = static_cast<std::uint8_t>(std::to_chars(small_[v].digits, small_[v].digits + 3, v).ptr -
                                                   small_[v].digits);
    }
  }

  void add(const find_hit& h) {
    if (h.file != file_ || head_.empty()) {
      file_ = h.file;
      head_ = json_line({{"file", h.file}, {"file_hex", hex_bytes(h.file.data(), h.file.size())}});
      head_.pop_back();  // the closing brace: the line goes on
    }
    // The head, the other keys and their values, and ten bytes a cell.
    char* o = room(head_.size() + 100 + 10 * h.cells.size());
    o = std::copy(head_.begin(), head_.end(), o);
    o = text(o, ",\"slot\":");
    o = std::to_chars(o, o + 24, h.slot).ptr;
    o = text(o, ",\"plane\":\"");
    *o++ = plane_letter(h.plane);
    o = text(o, "\",\"value\":");
    o = std::to_chars(o, o + 24, h.word).ptr;
    o = text(o, ",\"count\":");
    o = std::to_chars(o, o + 24, h.cells.size()).ptr;
    o = text(o, ",\"cells\":[");
    for (const auto& [x, y] : h.cells) {
      *o++ = '[';
      o = cell_number(o, x);
      *o++ = ',';
      o = cell_number(o, y);
      *o++ = ']';
      *o++ = ',';
    }
    if (!h.cells.empty()) --o;
    o = text(o, "]}\n");
    length_ = static_cast<std::size_t>(o - buffer_.get());
    if (length_ >= flush_size) flush();
  }
  void flush() {
    if (length_ == 0) return;  // no buffer yet, perhaps
    std::fwrite(buffer_.get(), 1, length_, stdout);
    length_ = 0;
  }

 private:
  static constexpr std::size_t flush_size = std::size_t{1} << 20;
  struct digits {
    char digits[4] = {};
    std::uint8_t length = 0;
  };

  // At least n bytes free behind the lines so far; where they begin.
  char* room(std::size_t n) {
    if (capacity_ - length_ < n) {
      const std::size_t capacity = std::max(2 * capacity_, length_ + n + flush_size);
      auto bigger = std::make_unique<char[]>(capacity);
      std::copy(buffer_.get(), buffer_.get() + length_, bigger.get());
      buffer_ = std::move(bigger);
      capacity_ = capacity;
    }
    return buffer_.get() + length_;
  }
  static char* text(char* o, std::string_view t) { return std::copy(t.begin(), t.end(), o); }
  // A coordinate, 0 to 127: four bytes copied, its digits counted.
  char* cell_number(char* o, std::uint8_t v) const {
    std::memcpy(o, small_[v].digits, sizeof small_[v].digits);
    return o + small_[v].length;
  }

  std::string file_, head_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0, length_ = 0;
  digits small_[map_side];
};

// Exit status as grep's: 0 found, 1 nothing found, 2 something not searched.
int run_find(find_args& a) {
  std::string err;
  const bool parsed = parse_one_plane(a.plane, &a.request.plane, &err) &&
                      parse_words(a.args.back(), &a.request.words, &err) &&
                      parse_levels(a.levels, &a.request.slots, &err);
  if (!parsed) {
    report(err);
    return trouble;
  }
  a.request.files.assign(a.args.begin(), a.args.end() - 1);
  hit_lines lines;
  const find_result r = find(a.request, [&lines](const find_hit& h) { lines.add(h); });
  lines.flush();
  print_json_line(find_total_json(r));
  for (const std::string& p : r.problems) report(p);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    report("standard output: write error");
    return trouble;
  }
  if (!r.problems.empty()) return trouble;
  return r.cells > 0 ? 0 : 1;
}

// The cells of a plane that hold the words sought, by word.
class sought {
 public:
  explicit sought(const std::vector<std::uint16_t>& words) : set_(words), place_(0x10000, -1) {
    for (std::size_t k = 0; k < words.size(); ++k) place_[words[k]] = static_cast<int>(k);
  }

  // Into hits[k] (one a word, empty), the cells of the plane that hold word k.
  void scan(const plane_data& plane, std::vector<find_hit>& hits) const {
    const std::uint16_t* w = plane.words.data();
    set_.for_each_block(w, [&](std::uint32_t at) {
      // The block's cells that hold one, gathered without a branch a cell:
      // where they stand in a block is no pattern a predictor learns.
      std::uint32_t found[word_set::block];
      std::uint32_t count = 0;
      for (std::uint32_t i = at; i < at + word_set::block; ++i) {
        found[count] = i;
        count += set_.holds(w[i]);
      }
      for (std::uint32_t k = 0; k < count; ++k)
        hits[place_[w[found[k]]]].cells.emplace_back(static_cast<std::uint8_t>(found[k] % map_side),
                                                     static_cast<std::uint8_t>(found[k] / map_side));
    });
  }

 private:
  word_set set_;
  std::vector<int> place_;  // each word's place among those sought, or -1
};

}  // namespace

bool parse_words(const std::string& arg, std::vector<std::uint16_t>* words, std::string* err) {
  std::vector<std::uint16_t> out;
  std::string_view rest = arg;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::uint16_t w = 0;
    if (!parse_word(rest.substr(0, comma), &w)) {
      *err = arg + ": not a word from 0 to 65535 (0x hex or decimal), or several such as 0x2a,7";
      return false;
    }
    out.push_back(w);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  *words = std::move(out);
  return true;
}

void for_each_level(const std::vector<std::string>& files, const std::vector<int>& slots,
                    std::vector<std::string>* problems, const level_visit& each) {
  for (const std::string& path : files) {
    std::optional<level_file> file;
    std::string err;
    if (!open_for_reading(path, &file, &err) || !header_complete(*file, &err)) {
      problems->push_back(err);
      continue;
    }
    for (int slot : file->used_levels()) {
      if (!slots.empty() && !std::binary_search(slots.begin(), slots.end(), slot)) continue;
      each(*file, slot, read_level_planes(*file, slot));
    }
  }
}

std::string plane_problem_line(const level_file& file, int slot, const level_planes& lp, int p) {
  return plane_problem_line(file, slot, lp.planes[p], p);
}

std::string plane_problem_line(const level_file& file, int slot, const plane_data& plane, int p) {
  return file.path() + ": level " + std::to_string(slot) + ", plane " + plane_letter(p) + ": " +
         plane_fault_words(plane, file.level(slot));
}

find_result find(const find_request& r, const hit_sink& each) {
  find_result out;
  out.files = r.files.size();
  if (r.words.empty()) return out;
  const sought words(r.words);
  std::vector<find_hit> hits(r.words.size());
  for (const std::string& path : r.files) {
    std::optional<level_file> file;
    std::string err;
    if (!open_for_reading(path, &file, &err) || !header_complete(*file, &err)) {
      out.problems.push_back(err);
      continue;
    }
    for (int slot : file->used_levels()) {
      if (!r.slots.empty() && !std::binary_search(r.slots.begin(), r.slots.end(), slot)) continue;
      // Only the plane searched is read: the others' faults are none of its business.
      const plane_data plane = *read_level_plane(*file, slot, r.plane);
      if (!plane.ok) {
        out.problems.push_back(plane_problem_line(*file, slot, plane, r.plane) + "; not searched");
        continue;
      }
      ++out.levels;
      words.scan(plane, hits);
      for (std::size_t k = 0; k < hits.size(); ++k) {
        find_hit& h = hits[k];
        if (h.cells.empty()) continue;
        out.cells += h.cells.size();
        h.file = path;
        h.slot = slot;
        h.plane = r.plane;
        h.word = r.words[k];
        each(h);
        h.cells.clear();
      }
    }
  }
  return out;
}

json find_total_json(const find_result& r) {
  return {{"total", {{"files", r.files}, {"levels", r.levels}, {"cells", r.cells}}}};
}

subcommand find_command() {
  return {"find",
          "Find the cells of a plane that hold some words, one JSON line a level and word; exit status 0 found, "
          "1 none, 2 trouble (a bad option too)",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<find_args>();
            sub.add_option("FILE", a->args,
                           "Level files, and last the words sought: VALUE[,VALUE...], each 0x hex or decimal")
                ->required()
                ->expected(2, CLI::detail::expected_max_vector_size);
            sub.add_option("--plane", a->plane, "The plane searched: W, S or I")->required();
            sub.add_option("-l,--level", a->levels, "Level slots (3, 0-9, 1,4,7); repeatable; default all used");
            sub.footer(
                "Exit status as grep's: 0 when a cell was found, 1 when none, 2 when something could not be "
                "searched (a bad option, a file that cannot be read, a damaged plane), whatever was found.");
            return [a] { return run_find(*a); };
          },
          trouble};
}

}  // namespace mvlmap
