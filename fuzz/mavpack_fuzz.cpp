// The whole tool on arbitrary bytes as a level file: listing, -c and -d
// (with and without -j), in a private directory. Checks what users rely on:
// a failed file is unchanged; a converted file opens under the strict checks,
// every plane of every used level expands with its recorded tag, its old
// content is under the ".bak" name, and -c then -d gives back the planes.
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
#include "mvlfiles.hpp"
#include "process.hpp"
#include "rle.hpp"
#include "tmp_file.hpp"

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
  reset_options();
  int status = mavpack_main(static_cast<int>(args.size()), argv.data());
  reset_options();
  return status;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

// Every used level's planes, expanded; empty on any failure.
std::vector<bytes> planes_of(const std::string& path, bool junk) {
  reset_options();
  o_junk = junk;
  filehdr_ptr hdr = open_mvl_file(path, true);
  reset_options();
  std::vector<bytes> planes;
  if (!hdr) return planes;
  std::uint8_t stored[raw_plane_size];
  for (const MVLMAP& m : hdr->levels) {
    if (m.used == 0) continue;
    for (int p = 0; p < num_planes; ++p) {
      bytes raw(raw_plane_size);
      if (!read_mvl_plane(*hdr->stream, stored, m.planestart[p], m.planelength[p])) return {};
      if (m.planelength[p] == raw_plane_size)
        std::memcpy(raw.data(), stored, raw_plane_size);
      else if (!RLEW_Expand(stored, raw.data(), static_cast<std::uint16_t>(m.planelength[p]), raw_plane_size,
                            static_cast<std::uint16_t>(m.RLEWtag)))
        return {};
      planes.push_back(std::move(raw));
    }
  }
  return planes;
}

std::size_t used_levels(const std::string& path, bool junk) {
  reset_options();
  o_junk = junk;
  filehdr_ptr hdr = open_mvl_file(path, true);
  reset_options();
  std::size_t n = 0;
  if (hdr)
    for (const MVLMAP& m : hdr->levels) n += m.used != 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // On tmpfs where there is one: every conversion syncs its file.
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/mavpack-fuzz-XXXXXX"
                                                   : "/tmp/mavpack-fuzz-XXXXXX";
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
      const std::vector<bytes> want = planes_of(bak, junk);
      const std::vector<bytes> got = planes_of(file, false);
      check(!got.empty() || used_levels(file, false) == 0, "converted file does not read back");
      check(got == want, "compressed planes differ from the input's");
      // And back again.
      unlink(bak.c_str());
      int back = run({"-q", "-d", file});
      check(back == 0, "expanding a converted file failed");
      check(planes_of(file, false) == want, "-c then -d changed the planes");
    }
    // The same bytes expanded directly.
    spill(file, data, size);
    unlink(bak.c_str());
    status = run({"-q", "-d", junk ? "-j" : "-i", file});
    if (status != 0 || !exists(bak)) {
      check(slurp(file) == input, "a failed or skipped -d changed the file");
    } else {
      check(slurp(bak) == input, "the backup is not the old content (-d)");
      check(planes_of(file, false) == planes_of(bak, junk), "expanded planes differ");
    }
  }
  // Nothing else may be left but what a failure leaves: the temporary file.
  unlink(file.c_str());
  unlink(bak.c_str());
  unlink(tmp_name_for(file).c_str());
  return 0;
}
