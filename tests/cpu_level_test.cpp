// The level follows from the CPUID and XCR0 words alone; every AVX2 and AVX-512 prerequisite is
// needed on its own, above all the OS saving the YMM, opmask and ZMM registers, which every test
// machine does. On the machine itself, the level chosen is the one its flags in /proc/cpuinfo give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "codecs/x86/cpu.h"
#include "codecs/x86/dispatch.h"

namespace {

using codecs::x86::CpuWords;
using codecs::x86::SimdLevel;

// Bit positions as the processor manuals number them.
constexpr uint32_t kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;
// Leaf 7, EBX.
constexpr uint32_t kBmi1 = 1u << 3, kAvx2 = 1u << 5, kBmi2 = 1u << 8, kAvx512F = 1u << 16,
                   kAvx512Bw = 1u << 30, kAvx512Vl = 1u << 31;
constexpr uint32_t kAvx512Vbmi = 1u << 1, kAvx512Vbmi2 = 1u << 6;  // leaf 7, ECX
constexpr uint64_t kXmmState = 1u << 1, kYmmState = 1u << 2;
// AVX-512 needs these three bits together, 0x20, 0x40 and 0x80, on top of the XMM and YMM bits.
// The table clears them one at a time.
constexpr uint64_t kOpmaskState = 1u << 5, kZmmLowHalvesState = 1u << 6, kUpperZmmState = 1u << 7;

constexpr uint32_t kAllLeaf1 = kSsse3 | kPopcnt | kOsxsave | kAvx;
// Bit 0 is the x87 state, which XCR0 has set whenever it is valid, so the word is 1 | 2 | 4 = 7,
// as an OS that saves XMM and YMM reports it.
constexpr uint64_t kBothStates = 1 | kXmmState | kYmmState;
constexpr uint32_t kAvx512Ebx = kBmi1 | kAvx2 | kBmi2 | kAvx512F | kAvx512Bw | kAvx512Vl;
constexpr uint32_t kAvx512Ecx = kAvx512Vbmi | kAvx512Vbmi2;
// 7 | 0x20 | 0x40 | 0x80 = 0xE7.
constexpr uint64_t kAllStates = kBothStates | kOpmaskState | kZmmLowHalvesState | kUpperZmmState;

// The words are given in the order leaf 1 ECX, leaf 7 EBX, leaf 7 ECX, XCR0. A value in the wrong
// place still compiles, as the first three share a type.
struct Case {
  const char* what;
  CpuWords words;
  SimdLevel level;
};

// Most rows take a full set of prerequisites and clear one bit, so a check left out of level_for
// shows up as a level too high. What remains decides the answer: losing an AVX-512 bit falls back
// to AVX2, losing an AVX2 one to SSSE3, and losing SSSE3 to scalar. AVX-512 rests on AVX2, so
// clearing AVX2 or the YMM state in a full AVX-512 set skips a level and gives SSSE3.
const Case kCases[] = {
    {"nothing", {0, 0, 0, 0}, SimdLevel::kScalar},
    {"everything", {~0u, ~0u, ~0u, ~uint64_t{0}}, SimdLevel::kAvx512},
    {"the AVX2 prerequisites exactly", {kAllLeaf1, kAvx2, 0, kBothStates}, SimdLevel::kAvx2},
    {"SSSE3 only", {kSsse3, 0, 0, 0}, SimdLevel::kSsse3},
    {"AVX2 without SSSE3", {kAllLeaf1 & ~kSsse3, kAvx2, 0, kBothStates}, SimdLevel::kScalar},
    {"no OSXSAVE", {kAllLeaf1 & ~kOsxsave, kAvx2, 0, kBothStates}, SimdLevel::kSsse3},
    {"XCR0 without YMM state", {kAllLeaf1, kAvx2, 0, 1 | kXmmState}, SimdLevel::kSsse3},
    {"XCR0 without XMM state", {kAllLeaf1, kAvx2, 0, 1 | kYmmState}, SimdLevel::kSsse3},
    {"AVX2 without POPCNT", {kAllLeaf1 & ~kPopcnt, kAvx2, 0, kBothStates}, SimdLevel::kSsse3},
    {"AVX2 without AVX", {kAllLeaf1 & ~kAvx, kAvx2, 0, kBothStates}, SimdLevel::kSsse3},
    {"AVX without AVX2", {kAllLeaf1, ~kAvx2, 0, kBothStates}, SimdLevel::kSsse3},
    {"the AVX-512 prerequisites exactly",
     {kAllLeaf1, kAvx512Ebx, kAvx512Ecx, kAllStates},
     SimdLevel::kAvx512},
    {"AVX-512 without AVX2", {kAllLeaf1, kAvx512Ebx & ~kAvx2, kAvx512Ecx, kAllStates}, SimdLevel::kSsse3},
    {"AVX-512 without F", {kAllLeaf1, kAvx512Ebx & ~kAvx512F, kAvx512Ecx, kAllStates}, SimdLevel::kAvx2},
    {"AVX-512 without BW", {kAllLeaf1, kAvx512Ebx & ~kAvx512Bw, kAvx512Ecx, kAllStates}, SimdLevel::kAvx2},
    {"AVX-512 without VL", {kAllLeaf1, kAvx512Ebx & ~kAvx512Vl, kAvx512Ecx, kAllStates}, SimdLevel::kAvx2},
    {"AVX-512 without BMI1", {kAllLeaf1, kAvx512Ebx & ~kBmi1, kAvx512Ecx, kAllStates}, SimdLevel::kAvx2},
    {"AVX-512 without BMI2", {kAllLeaf1, kAvx512Ebx & ~kBmi2, kAvx512Ecx, kAllStates}, SimdLevel::kAvx2},
    {"AVX-512 without VBMI", {kAllLeaf1, kAvx512Ebx, kAvx512Vbmi2, kAllStates}, SimdLevel::kAvx2},
    {"AVX-512 without VBMI2", {kAllLeaf1, kAvx512Ebx, kAvx512Vbmi, kAllStates}, SimdLevel::kAvx2},
    {"XCR0 without opmask state",
     {kAllLeaf1, kAvx512Ebx, kAvx512Ecx, kAllStates & ~kOpmaskState},
     SimdLevel::kAvx2},
    {"XCR0 without the ZMM low halves",
     {kAllLeaf1, kAvx512Ebx, kAvx512Ecx, kAllStates & ~kZmmLowHalvesState},
     SimdLevel::kAvx2},
    {"XCR0 without the upper ZMM",
     {kAllLeaf1, kAvx512Ebx, kAvx512Ecx, kAllStates & ~kUpperZmmState},
     SimdLevel::kAvx2},
    {"AVX-512 state but no YMM state",
     {kAllLeaf1, kAvx512Ebx, kAvx512Ecx, kAllStates & ~kYmmState},
     SimdLevel::kSsse3},
};

// The words are passed in, so the answers do not depend on the machine running the test. EXPECT
// lets the remaining rows run after one fails.
TEST(CpuLevel, FromTheCpuidAndXcr0Words) {
  for (const Case& c : kCases) EXPECT_EQ(codecs::x86::level_for(c.words), c.level) << c.what;
}

// The flags the kernel reports for the first CPU. Linux leaves out avx, avx2 and the avx512 flags
// when it does not save their registers, so they stand for the XCR0 check as well.
std::set<std::string> proc_cpuinfo_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string flag; words >> flag;) flags.insert(flag);
    return flags;
  }
  return {};
}

// The machine this runs on, read apart from the CPUID code: the level chosen without QUORVANE_SIMD,
// and the kernels dispatched, must be the highest its flags allow, so that an AVX-512 machine
// never runs, and passes, at avx2.
TEST(CpuLevel, ThisMachineRunsTheHighestLevelItsFlagsAllow) {
  const std::set<std::string> flags = proc_cpuinfo_flags();
  ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
  const auto has_all = [&](std::initializer_list<const char*> names) {
    for (const char* name : names)
      if (flags.count(name) == 0) return false;
    return true;
  };
  SimdLevel expected = SimdLevel::kScalar;
  if (has_all({"ssse3"})) expected = SimdLevel::kSsse3;
  if (expected == SimdLevel::kSsse3 && has_all({"xsave", "avx", "avx2", "popcnt"}))
    expected = SimdLevel::kAvx2;
  if (expected == SimdLevel::kAvx2 &&
      has_all({"avx512f", "avx512bw", "avx512vl", "avx512vbmi", "avx512_vbmi2", "bmi1", "bmi2"})) {
    expected = SimdLevel::kAvx512;
  }
  ASSERT_EQ(unsetenv("QUORVANE_SIMD"), 0);
  const char* name = codecs::x86::level_name(expected);
  EXPECT_EQ(codecs::x86::detected_level(), expected) << name;
  EXPECT_EQ(codecs::x86::process_level(), expected) << name;
  EXPECT_EQ(&codecs::x86::base64_kernels(), &codecs::x86::base64_kernels(expected)) << name;
  EXPECT_EQ(&codecs::x86::quoted_printable_kernels(), &codecs::x86::quoted_printable_kernels(expected))
      << name;
  EXPECT_EQ(&codecs::x86::url_component_kernels(), &codecs::x86::url_component_kernels(expected)) << name;
}

}  // namespace
