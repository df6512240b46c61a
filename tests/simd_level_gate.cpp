// CTest runs every level-dependent suite once per QUORVANE_SIMD level. A run asked for a level must
// run that level: a value that names no level fails the run rather than leave the best level in
// place, and on a CPU without the level asked for the run would only repeat a lower one, so it is
// skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/x86/cpu.h"
#include "tests/simd_levels.h"

namespace {

class SimdLevelGate : public testing::Environment {
 public:
  void SetUp() override {
    namespace x86 = codecs::x86;
    const char* forced = std::getenv("QUORVANE_SIMD");
    if (forced == nullptr) return;
    for (const x86::SimdLevel level : simd_levels::kAll) {
      if (std::strcmp(forced, x86::level_name(level)) != 0) continue;
      if (level > x86::detected_level()) {
        GTEST_SKIP() << "QUORVANE_SIMD=" << forced << " is above this CPU's "
                     << x86::level_name(x86::detected_level());
      }
      return;
    }
    std::string names;
    for (const x86::SimdLevel level : simd_levels::kAll)
      names += std::string(names.empty() ? "" : ", ") + x86::level_name(level);
    GTEST_FAIL() << "QUORVANE_SIMD=\"" << forced << "\" names no level (" << names << ")";
  }
};

[[maybe_unused]] testing::Environment* const gGate = testing::AddGlobalTestEnvironment(new SimdLevelGate);

}  // namespace
