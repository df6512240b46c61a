// The vector levels as test parameters: every level, scalar included, named as QUORVANE_SIMD
// names them, and skipped on a CPU without them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "codecs/x86/cpu.h"

namespace codecs::x86 {
inline void PrintTo(SimdLevel level, std::ostream* os) { *os << level_name(level); }
}  // namespace codecs::x86

namespace simd_levels {

using codecs::x86::SimdLevel;

inline constexpr auto& kAll = codecs::x86::kLevels;

inline std::string name(const testing::TestParamInfo<SimdLevel>& info) {
  return codecs::x86::level_name(info.param);
}

// A test that runs the kernels of `level` skips on a CPU without them.
#define SKIP_WITHOUT_LEVEL(level)              \
  if ((level) > codecs::x86::detected_level()) \
  GTEST_SKIP() << "this CPU has no " << codecs::x86::level_name(level)

}  // namespace simd_levels
