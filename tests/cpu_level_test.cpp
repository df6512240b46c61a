// The level follows from the CPUID and XCR0 words alone; every AVX2 prerequisite is needed on its
// own, above all the OS saving the YMM registers, which every test machine does.
#include <gtest/gtest.h>

#include "codecs/x86/cpu.h"

namespace {

using codecs::x86::CpuWords;
using codecs::x86::SimdLevel;

// Bit positions as the processor manuals number them.
constexpr uint32_t kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr uint32_t kAvx2 = 1u << 5;  // leaf 7, EBX
constexpr uint64_t kXmmState = 1u << 1, kYmmState = 1u << 2;

constexpr uint32_t kAllLeaf1 = kSsse3 | kPopcnt | kOsxsave | kAvx;
constexpr uint64_t kBothStates = 1 | kXmmState | kYmmState;

struct Case {
  const char* what;
  CpuWords words;
  SimdLevel level;
};

const Case kCases[] = {
    {"nothing", {0, 0, 0}, SimdLevel::kScalar},
    {"everything", {~0u, ~0u, ~uint64_t{0}}, SimdLevel::kAvx2},
    {"the AVX2 prerequisites exactly", {kAllLeaf1, kAvx2, kBothStates}, SimdLevel::kAvx2},
    {"SSSE3 only", {kSsse3, 0, 0}, SimdLevel::kSsse3},
    {"AVX2 without SSSE3", {kAllLeaf1 & ~kSsse3, kAvx2, kBothStates}, SimdLevel::kScalar},
    {"no OSXSAVE", {kAllLeaf1 & ~kOsxsave, kAvx2, kBothStates}, SimdLevel::kSsse3},
    {"XCR0 without YMM state", {kAllLeaf1, kAvx2, 1 | kXmmState}, SimdLevel::kSsse3},
    {"XCR0 without XMM state", {kAllLeaf1, kAvx2, 1 | kYmmState}, SimdLevel::kSsse3},
    {"AVX2 without POPCNT", {kAllLeaf1 & ~kPopcnt, kAvx2, kBothStates}, SimdLevel::kSsse3},
    {"AVX2 without AVX", {kAllLeaf1 & ~kAvx, kAvx2, kBothStates}, SimdLevel::kSsse3},
    {"AVX without AVX2", {kAllLeaf1, ~kAvx2, kBothStates}, SimdLevel::kSsse3},
};

TEST(CpuLevel, FromTheCpuidAndXcr0Words) {
  for (const Case& c : kCases) EXPECT_EQ(codecs::x86::level_for(c.words), c.level) << c.what;
}

}  // namespace
