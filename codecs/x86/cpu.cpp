#include "codecs/x86/cpu.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace codecs::x86 {
namespace {

constexpr const char* kLevelNames[] = {"scalar", "ssse3", "avx2"};

// The register state the OS has enabled for saving (XCR0); read only once OSXSAVE says it may be.
uint64_t enabled_register_state() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t{high} << 32 | low;
}

}  // namespace

const char* level_name(SimdLevel level) { return kLevelNames[static_cast<int>(level)]; }

SimdLevel detected_level() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSSE3)) return SimdLevel::kScalar;
  // AVX2 needs the OS to save the upper halves of the vector registers (XMM and YMM state).
  constexpr uint64_t kXmmYmmState = 0x6;
  const bool os_saves_ymm = (ecx & bit_OSXSAVE) && (ecx & bit_AVX) &&
                            (enabled_register_state() & kXmmYmmState) == kXmmYmmState;
  if (os_saves_ymm && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2)) {
    return SimdLevel::kAvx2;
  }
  return SimdLevel::kSsse3;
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
