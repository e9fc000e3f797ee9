// The words find and replace look for in a plane: which blocks of a plane
// may hold one, and whether a cell does, without a branch a cell.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "mavpack/level_file.hpp"

namespace mvlmap {

class word_set {
 public:
  static constexpr std::uint32_t block = 32;  // cells

  explicit word_set(const std::vector<std::uint16_t>& words) : bits_(0x10000 / 64) {
    for (std::uint16_t w : words) bits_[w / 64] |= std::uint64_t{1} << (w % 64);
    if (words.size() <= few_.size()) {
      std::copy(words.begin(), words.end(), few_.begin());
      few_count_ = static_cast<int>(words.size());
    }
  }

  // 1 when w is one of the words, else 0.
  unsigned holds(std::uint16_t w) const { return static_cast<unsigned>(bits_[w / 64] >> (w % 64) & 1); }

  // each(at) for every block of plane_words words from `at` on that may
  // hold one of the words. With one to four words, a block that holds none
  // is passed over in one step of wide compares; with more, none is.
  template <class F>
  void for_each_block(const std::uint16_t* plane, F&& each) const {
    if (few_count_ == 1) return blocks_of_few<1>(plane, each);
    if (few_count_ == 2) return blocks_of_few<2>(plane, each);
    if (few_count_ == 3) return blocks_of_few<3>(plane, each);
    if (few_count_ == 4) return blocks_of_few<4>(plane, each);
    for (std::uint32_t at = 0; at < mavpack::plane_words; at += block) each(at);
  }

 private:
  template <int n, class F>
  void blocks_of_few(const std::uint16_t* plane, F& each) const {
    for (std::uint32_t at = 0; at < mavpack::plane_words; at += block) {
      unsigned any = 0;
      for (std::uint32_t i = at; i < at + block; ++i)
        for (int k = 0; k < n; ++k) any |= static_cast<unsigned>(plane[i] == few_[k]);
      if (any != 0) each(at);
    }
  }

  std::vector<std::uint64_t> bits_;  // bit w set for each word w
  std::array<std::uint16_t, 4> few_{};
  int few_count_ = 0;  // words in few_, when no more are given
};

}  // namespace mvlmap
