// mvlgen: writes a generated level file. Silent on success.
#include "levelgen.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using namespace mavpack;

namespace {

constexpr const char* usage_text =
    "usage: mvlgen [--levels N] [--seed S] [--raw|--compressed] [--noise|--empty|--map]\n"
    "              [--tag HEX] [--extra BYTES] [--extra-text] -o FILE\n"
    "  --levels N     used level slots 0..N-1, N in 0..100 (default 10)\n"
    "  --seed S       generator seed, 32-bit (default 1)\n"
    "  --raw          store planes uncompressed (default)\n"
    "  --compressed   store planes RLEW-compressed where that is shorter\n"
    "  --map          rooms and corridors (default); --noise random words; --empty zeros\n"
    "  --tag HEX      RLEW tag word (default ABCD)\n"
    "  --extra BYTES  trailing data after the planes; suffix K, M or G for 1024-based units\n"
    "  --extra-text   trailing data is printable text (default size 300 bytes)\n"
    "  -o FILE        output file\n";

// Returns the exit status, so that main can report a problem and leave in one statement.
int usage(const std::string& problem) {
  std::fprintf(stderr, "mvlgen: %s\n%s", problem.c_str(), usage_text);
  return 1;
}

// Accepts s only as a whole: empty text, leading blanks, a plus sign, trailing characters and
// values too large for T all give nullopt. A minus sign passes for signed types only.
template <typename T>
std::optional<T> parse_number(std::string_view s, int base) {
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Reads a byte count with an optional unit letter in either case: "2K" strips to "2" with scale
// 1024 and gives 2048.
std::optional<std::uint64_t> parse_size(std::string_view s) {
  std::uint64_t scale = 1;
  if (!s.empty()) {
    switch (s.back()) {
      case 'K':
      case 'k': scale = 1ull << 10; break;
      case 'M':
      case 'm': scale = 1ull << 20; break;
      case 'G':
      case 'g': scale = 1ull << 30; break;
      default: break;
    }
    // A unit letter alone leaves an empty string, which parse_number refuses.
    if (scale != 1) s.remove_suffix(1);
  }
  const auto v = parse_number<std::uint64_t>(s, 10);
  // Dividing the limit by the scale tests for overflow without causing it; the multiplication
  // below then cannot wrap.
  if (!v || *v > std::numeric_limits<std::uint64_t>::max() / scale) return std::nullopt;
  return *v * scale;
}

}  // namespace

// Options are handled from left to right, so a repeated or contradicting one overrides the
// earlier: --raw after --compressed stores raw planes. Nothing is written until all arguments have
// been accepted.
int main(int argc, char** argv) {
  levelgen::options opt;
  std::string out;
  bool extra_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Options that take a value; the value is the next argument.
    const bool takes_value = a == "--levels" || a == "--seed" || a == "--tag" || a == "--extra" || a == "-o";
    // Checked before argv[++i] steps to the value, which would otherwise go past the last
    // argument.
    if (takes_value && i + 1 >= argc) return usage("missing value for " + std::string(a));
    const std::string_view v = takes_value ? std::string_view(argv[++i]) : std::string_view();
    if (a == "--levels") {
      const auto n = parse_number<int>(v, 10);
      // parse_number<int> lets "-5" through, so the lower bound is tested here as well.
      if (!n || *n < 0 || *n > max_levels) return usage("--levels wants a number from 0 to 100");
      opt.levels = *n;
    } else if (a == "--seed") {
      // std::from_chars takes no 0x prefix, so it is cut off here and selects base 16. A bare "0x"
      // leaves nothing to parse and is refused.
      const bool hex = v.starts_with("0x") || v.starts_with("0X");
      const auto n = parse_number<std::uint32_t>(hex ? v.substr(2) : v, hex ? 16 : 10);
      if (!n) return usage("--seed wants a 32-bit unsigned number");
      opt.seed = *n;
    } else if (a == "--tag") {
      const bool prefixed = v.starts_with("0x") || v.starts_with("0X");
      // Base 16 with or without the prefix. The 16-bit type does the range check: FFFF passes,
      // 10000 does not.
      const auto n = parse_number<std::uint16_t>(prefixed ? v.substr(2) : v, 16);
      if (!n) return usage("--tag wants a hexadecimal word 0..FFFF");
      opt.rlewtag = *n;
    } else if (a == "--extra") {
      const auto n = parse_size(v);
      if (!n) return usage("--extra wants a byte count, optionally with K, M or G");
      opt.extra_bytes = *n;
      // Recorded apart from the size, so that an explicit --extra 0 is not mistaken for no --extra
      // at all.
      extra_given = true;
    } else if (a == "-o") {
      out = std::string(v);
    } else if (a == "--raw" || a == "--compressed") {
      opt.compressed = a == "--compressed";
    } else if (a == "--map") {
      opt.kind = levelgen::plane_kind::map;
    } else if (a == "--noise") {
      opt.kind = levelgen::plane_kind::noise;
    } else if (a == "--empty") {
      opt.kind = levelgen::plane_kind::empty;
    } else if (a == "--extra-text") {
      opt.extra_text = true;
    } else if (a == "-h" || a == "--help") {
      // Help that was asked for goes to stdout with status 0, unlike usage(), which writes to
      // stderr. A faulty argument before it is still reported first.
      std::fputs(usage_text, stdout);
      return 0;
    } else {
      return usage("unknown option " + std::string(a));
    }
  }
  if (out.empty()) return usage("no output file (-o FILE)");
  // Decided after the loop so that --extra and --extra-text may come in either order.
  if (opt.extra_text && !extra_given) opt.extra_bytes = 300;

  // A false return and an exception both end in a message and status 1, so a script can rely on
  // the exit status.
  try {
    if (!levelgen::write_file(opt, out)) {
      std::fprintf(stderr, "mvlgen: cannot write %s\n", out.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mvlgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
