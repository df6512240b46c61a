#include "codecs/x86/cpu.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace codecs::x86 {
namespace {

#define QUORVANE_LEVEL_NAME(enumerator, name) #name,
constexpr const char* kLevelNames[] = {QUORVANE_SIMD_LEVELS(QUORVANE_LEVEL_NAME)};
#undef QUORVANE_LEVEL_NAME

// The register state the OS has enabled for saving (XCR0); read only once OSXSAVE says it may be.
uint64_t enabled_register_state() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t{high} << 32 | low;
}

}  // namespace

const char* level_name(SimdLevel level) { return kLevelNames[static_cast<int>(level)]; }

SimdLevel level_for(const CpuWords& words) {
  if (!(words.leaf1_ecx & bit_SSSE3)) return SimdLevel::kScalar;
  // AVX2 needs the OS to save the upper halves of the vector registers (XMM and YMM state). Its
  // kernels count bits with POPCNT, which every AVX2 CPU has but which has a bit of its own.
  constexpr uint64_t kXmmYmmState = 0x6;
  constexpr uint32_t kAvx2Leaf1 = bit_OSXSAVE | bit_AVX | bit_POPCNT;
  const bool avx2_usable = (words.leaf1_ecx & kAvx2Leaf1) == kAvx2Leaf1 &&
                           (words.xcr0 & kXmmYmmState) == kXmmYmmState && (words.leaf7_ebx & bit_AVX2);
  if (!avx2_usable) return SimdLevel::kSsse3;
  // The AVX-512 kernels use byte permutes (VBMI), byte expand and compress (VBMI2) and mask
  // registers on 256- and 512-bit vectors (BW, VL), and work on their masks with BMI1 and BMI2,
  // which every AVX-512 CPU has; the OS must save the opmask registers and the whole ZMM state
  // besides XMM and YMM.
  constexpr uint64_t kAvx512State = 0xe6;
  constexpr uint32_t kAvx512Leaf7Ebx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_BMI | bit_BMI2;
  constexpr uint32_t kAvx512Leaf7Ecx = bit_AVX512VBMI | bit_AVX512VBMI2;
  const bool avx512_usable = (words.leaf7_ebx & kAvx512Leaf7Ebx) == kAvx512Leaf7Ebx &&
                             (words.leaf7_ecx & kAvx512Leaf7Ecx) == kAvx512Leaf7Ecx &&
                             (words.xcr0 & kAvx512State) == kAvx512State;
  return avx512_usable ? SimdLevel::kAvx512 : SimdLevel::kAvx2;
}

SimdLevel detected_level() {
  unsigned eax, ebx, ecx, edx;
  CpuWords words;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return SimdLevel::kScalar;
  words.leaf1_ecx = ecx;
  if (ecx & bit_OSXSAVE) words.xcr0 = enabled_register_state();
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    words.leaf7_ebx = ebx;
    words.leaf7_ecx = ecx;
  }
  return level_for(words);
}

SimdLevel chosen_level(const char* forced, SimdLevel detected) {
  if (forced == nullptr) return detected;
  for (int level = 0; level <= static_cast<int>(detected); ++level) {
    if (std::strcmp(forced, kLevelNames[level]) == 0) return static_cast<SimdLevel>(level);
  }
  return detected;
}

SimdLevel process_level() { return chosen_level(std::getenv("QUORVANE_SIMD"), detected_level()); }

}  // namespace codecs::x86
