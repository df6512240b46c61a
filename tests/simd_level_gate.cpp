// CTest runs every suite once per QUORVANE_SIMD level. On a CPU without the level asked for, the
// run would only repeat a lower one, so the whole run is skipped instead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/x86/cpu.h"

namespace {

class SimdLevelGate : public testing::Environment {
 public:
  void SetUp() override {
    namespace x86 = codecs::x86;
    const char* forced = std::getenv("QUORVANE_SIMD");
    const x86::SimdLevel named = x86::chosen_level(forced, x86::SimdLevel::kAvx2);
    if (forced != nullptr && named > x86::detected_level()) {
      GTEST_SKIP() << "QUORVANE_SIMD=" << forced << " is above this CPU's " << x86::level_name(x86::detected_level());
    }
  }
};

[[maybe_unused]] testing::Environment* const gGate = testing::AddGlobalTestEnvironment(new SimdLevelGate);

}  // namespace
