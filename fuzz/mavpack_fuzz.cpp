// The whole tool on arbitrary bytes as a level file: listing, -c and -d
// (with and without -j), in a private directory. Checks what users rely on:
// a failed file is unchanged; a converted file opens under the strict checks
// and holds the same levels in the same slots, every plane expanding with
// its recorded tag to the same words, except a stored plane that did not
// expand, which is copied as it is; its old content is under the ".bak" name,
// and -c then -d gives back the planes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mavpack.hpp"
#include "mvlfiles_internal.hpp"
#include "open_mvl.hpp"
#include "rle/internal.hpp"
#include "backup_names.hpp"
#include "tmp_names.hpp"

using namespace mavpack;

namespace {

using bytes = std::vector<std::uint8_t>;

std::string dir;

bytes slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return bytes(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) abort();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "mavpack");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return mavpack_main(static_cast<int>(args.size()), argv.data());
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

// A used level's planes as stored and, where they expand, expanded.
struct stored_level {
  int slot = 0;
  std::uint32_t tag = 0;
  bytes stored[num_planes];
  bytes raw[num_planes];  // empty where the stored plane does not expand
};

// Every used level of the file, opened under the strict checks (and -j when
// junk is set); false when it does not open or a plane cannot be read.
bool levels_of(const std::string& path, bool junk, std::vector<stored_level>& levels) {
  levels.clear();
  null_reporter quiet;
  filehdr_ptr hdr = open_mvl_file(path, true, check_rules{junk}, quiet);
  if (!hdr) return false;
  for (const MVLMAP& m : hdr->levels) {
    if (!level_used(m)) continue;
    stored_level l;
    l.slot = static_cast<int>(&m - hdr->levels);
    l.tag = m.RLEWtag;
    for (int p = 0; p < num_planes; ++p) {
      bytes& stored = l.stored[p];
      stored.resize(m.planelength[p]);
      if (!read_mvl_plane(*hdr->stream, stored.data(), m.planestart[p], m.planelength[p])) return false;
      if (m.planelength[p] == raw_plane_size) {
        l.raw[p] = stored;
      } else {
        bytes raw(raw_plane_size);
        if (RLEW_Expand(stored.data(), raw.data(), static_cast<std::uint16_t>(m.planelength[p]), raw_plane_size,
                        static_cast<std::uint16_t>(m.RLEWtag)))
          l.raw[p] = std::move(raw);
      }
    }
    levels.push_back(std::move(l));
  }
  return true;
}

bool all_expand(const std::vector<stored_level>& levels) {
  for (const stored_level& l : levels)
    for (const bytes& raw : l.raw)
      if (raw.empty()) return false;
  return true;
}

// The converted file holds the same levels in the same slots: each plane
// expands to the words it held, or, where the input's stored plane did not
// expand, is that plane copied byte for byte under the same tag.
void check_same_levels(const std::vector<stored_level>& in, const std::vector<stored_level>& out) {
  check(in.size() == out.size(), "the converted file holds other levels");
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
    check(in[i].slot == out[i].slot, "a level moved to another slot");
    for (int p = 0; p < num_planes; ++p) {
      if (!in[i].raw[p].empty()) {
        check(out[i].raw[p] == in[i].raw[p], "a converted plane does not expand to its words");
      } else {
        check(out[i].stored[p] == in[i].stored[p], "a plane that did not expand was not copied as stored");
        check(out[i].tag == in[i].tag, "a plane copied as stored lost its tag");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // On tmpfs where there is one: every conversion syncs its file.
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/mavpack-fuzz-XXXXXX" : "/tmp/mavpack-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  dir = tmpl;
  std::atexit([] {
    const std::string file = dir + "/F.MVL";
    for (const std::string& name : {file, backup_name_for(file), tmp_name_for(file)}) unlink(name.c_str());
    rmdir(dir.c_str());
  });
  // The tool talks on standard output; the fuzzer needs none of it.
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = dir + "/F.MVL", bak = backup_name_for(file);
  const bytes input(data, data + size);
  // The listing never changes anything and never fails after an open.
  spill(file, data, size);
  run({file});
  check(slurp(file) == input, "listing changed the file");

  for (bool junk : {false, true}) {
    std::vector<std::string> opts = {"-q", "-c"};
    if (junk) opts.push_back("-j");
    spill(file, data, size);
    unlink(bak.c_str());
    opts.push_back(file);
    int status = run(opts);
    bytes after = slurp(file);
    if (status != 0 || !exists(bak)) {
      check(after == input, "a failed or skipped file changed");
      check(!exists(bak), "a failed or skipped file got a backup");
    } else {
      check(slurp(bak) == input, "the backup is not the old content");
      std::vector<stored_level> in, out;
      check(levels_of(bak, junk, in), "the input of a conversion does not open");
      check(levels_of(file, false, out), "converted file does not read back");
      check_same_levels(in, out);
      // And back again: only a file whose every plane expands can be.
      unlink(bak.c_str());
      int back = run({"-q", "-d", file});
      if (all_expand(out)) {
        check(back == 0, "expanding a converted file failed");
        std::vector<stored_level> expanded;
        check(levels_of(file, false, expanded), "an expanded file does not read back");
        check_same_levels(in, expanded);
      } else {
        check(back != 0, "a plane that does not expand was expanded");
        check(slurp(file) == after, "a failed -d changed the file");
      }
    }
    // The same bytes expanded directly.
    spill(file, data, size);
    unlink(bak.c_str());
    status = run({"-q", "-d", junk ? "-j" : "-i", file});
    if (status != 0 || !exists(bak)) {
      check(slurp(file) == input, "a failed or skipped -d changed the file");
    } else {
      check(slurp(bak) == input, "the backup is not the old content (-d)");
      std::vector<stored_level> in, out;
      check(levels_of(bak, junk, in), "the input of an expansion does not open");
      check(levels_of(file, false, out), "an expanded file does not read back");
      check(all_expand(in), "a plane that does not expand was expanded (-d)");
      check_same_levels(in, out);
    }
  }
  // Nothing else may be left but what a failure leaves: the temporary file.
  unlink(file.c_str());
  unlink(bak.c_str());
  unlink(tmp_name_for(file).c_str());
  return 0;
}
