// Which vector instruction sets this process may use: what the CPU and the operating system
// support, optionally lowered by QUORVANE_SIMD for tests and benchmarks.
#pragma once

#include <cstdint>

namespace codecs::x86 {

// The levels in rising order, each implying the ones below it, as X(enumerator, name): the
// SimdLevel enumerator, and the name QUORVANE_SIMD takes and level_name() gives, which is also the
// namespace of the level's kernels (codecs/x86/<codec>/<name>*.cpp). The vector levels are those
// above kScalar. Everything that lists the levels (SimdLevel, the names, kLevels, the dispatch
// tables and the kernel declarations) is made from this list.
#define QUORVANE_VECTOR_LEVELS(X) X(kSsse3, ssse3) X(kAvx2, avx2) X(kAvx512, avx512)
#define QUORVANE_SIMD_LEVELS(X) X(kScalar, scalar) QUORVANE_VECTOR_LEVELS(X)

#define QUORVANE_LEVEL_ENUMERATOR(enumerator, name) enumerator,
enum class SimdLevel : uint8_t { QUORVANE_SIMD_LEVELS(QUORVANE_LEVEL_ENUMERATOR) };
#undef QUORVANE_LEVEL_ENUMERATOR

#define QUORVANE_LEVEL_VALUE(enumerator, name) SimdLevel::enumerator,
inline constexpr SimdLevel kLevels[] = {QUORVANE_SIMD_LEVELS(QUORVANE_LEVEL_VALUE)};
#undef QUORVANE_LEVEL_VALUE
inline constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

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
