// How the process chooses its vector level, under each forced QUORVANE_SIMD of the run.
#include <gtest/gtest.h>

#include "codecs/x86/cpu.h"
#include "codecs/x86/dispatch.h"

namespace x86 = codecs::x86;
using x86::SimdLevel;

namespace {

// The detected level is passed in rather than read from the CPU, so each row gives the same result
// on any machine and under any QUORVANE_SIMD.
TEST(SimdLevel, ForcingLowersButNeverRaises) {
  struct Case {
    const char* forced;
    SimdLevel detected;
    SimdLevel expected;
  };
  // A named level gives the lower of the two: "avx2" drops kAvx512 to kAvx2 but leaves kSsse3 as
  // it is. Null, the empty string and the unknown "sse9" keep the detected level.
  const Case cases[] = {
      {nullptr, SimdLevel::kAvx2, SimdLevel::kAvx2},    {"scalar", SimdLevel::kAvx2, SimdLevel::kScalar},
      {"ssse3", SimdLevel::kAvx2, SimdLevel::kSsse3},   {"avx2", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"avx2", SimdLevel::kSsse3, SimdLevel::kSsse3},   {"ssse3", SimdLevel::kScalar, SimdLevel::kScalar},
      {"AVX2", SimdLevel::kSsse3, SimdLevel::kSsse3},   {"", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"sse9", SimdLevel::kScalar, SimdLevel::kScalar}, {"avx512", SimdLevel::kAvx512, SimdLevel::kAvx512},
      {"avx512", SimdLevel::kAvx2, SimdLevel::kAvx2},   {"avx2", SimdLevel::kAvx512, SimdLevel::kAvx2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x86::chosen_level(c.forced, c.detected), c.expected) << (c.forced ? c.forced : "(unset)");
  }
}

TEST(SimdLevel, DispatchUsesTheProcessLevel) {
  // Compares addresses, not contents: the overload without arguments must return the very table
  // that the process level selects.
  EXPECT_EQ(&x86::base64_kernels(), &x86::base64_kernels(x86::process_level()));
}

}  // namespace
