// Runs a codec the way the host glue does: count, then write into a buffer of exactly that size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace codec_harness {

inline constexpr size_t kGuardSize = 16;

// The input sits in an exactly sized heap block, so a sanitizer catches a read past it. The output
// is written twice over different fill bytes: a byte left unwritten shows as a difference, a byte
// written past the counted size shows in the guard after it.
template <class Size, class Write>
std::string run(Size size_of, Write write, const std::string& input) {
  const std::vector<uint8_t> in(input.begin(), input.end());
  const uint64_t size = size_of(in.data(), in.size());
  std::string written[2];
  const uint8_t fills[2] = {0x00, 0xFF};
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> out(size + kGuardSize, fills[k]);
    write(in.data(), in.size(), out.data());
    for (size_t g = size; g < out.size(); ++g) {
      EXPECT_EQ(out[g], fills[k]) << "written past the counted size " << size << " at " << g;
    }
    written[k].assign(out.begin(), out.begin() + size);
  }
  EXPECT_EQ(written[0], written[1]) << "a byte below the counted size was left unwritten";
  return written[0];
}

inline std::string repeat(size_t n, const std::string& unit) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

}  // namespace codec_harness
