// Which vector instruction sets this process may use: what the CPU and the operating system
// support, optionally lowered by QUORVANE_SIMD for tests and benchmarks.
#pragma once

#include <cstdint>

namespace codecs::x86 {

// In rising order: each level implies the ones below it.
enum class SimdLevel : uint8_t { kScalar, kSsse3, kAvx2 };

// "scalar", "ssse3", "avx2".
const char* level_name(SimdLevel level);

// The highest level the CPU offers and the OS saves the registers of.
SimdLevel detected_level();

// The level asked for by `forced` (a QUORVANE_SIMD value, or null), never above `detected`; an
// unknown or missing value asks for nothing and leaves `detected`.
SimdLevel chosen_level(const char* forced, SimdLevel detected);

// chosen_level of this process's QUORVANE_SIMD and CPU.
SimdLevel process_level();

}  // namespace codecs::x86
