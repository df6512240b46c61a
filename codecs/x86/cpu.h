// Which vector instruction sets this process may use: what the CPU and the operating system
// support, optionally lowered by QUORVANE_SIMD for tests and benchmarks.
#pragma once

#include <cstdint>

namespace codecs::x86 {

// In rising order: each level implies the ones below it.
enum class SimdLevel : uint8_t { kScalar, kSsse3, kAvx2, kAvx512 };

// "scalar", "ssse3", "avx2", "avx512".
const char* level_name(SimdLevel level);

// What the CPU and the OS say about themselves: CPUID leaf 1 ECX, leaf 7 subleaf 0 EBX and ECX (0
// when the CPU has no leaf 7) and XCR0 (0 unless leaf 1 reports OSXSAVE, since XGETBV faults
// without it).
struct CpuWords {
  uint32_t leaf1_ecx = 0;
  uint32_t leaf7_ebx = 0;
  uint32_t leaf7_ecx = 0;
  uint64_t xcr0 = 0;
};

// The highest level these words allow: SSSE3 from leaf 1 alone; AVX2 also needs AVX, POPCNT,
// OSXSAVE and the OS saving both XMM and YMM state; AVX-512 also needs F, BW, VL, VBMI, VBMI2,
// BMI1 and BMI2 and the OS saving the opmask and ZMM state as well.
SimdLevel level_for(const CpuWords& words);

// level_for the words of this CPU and OS.
SimdLevel detected_level();

// The level asked for by `forced` (a QUORVANE_SIMD value, or null), never above `detected`; an
// unknown or missing value asks for nothing and leaves `detected`.
SimdLevel chosen_level(const char* forced, SimdLevel detected);

// chosen_level of this process's QUORVANE_SIMD and CPU.
SimdLevel process_level();

}  // namespace codecs::x86
