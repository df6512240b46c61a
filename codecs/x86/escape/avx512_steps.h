// The tables of escapes both ways for the AVX-512 kernels of the URL component and
// quoted-printable codecs, laid out for the byte permutes. Only the AVX-512 kernel files include
// this.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "codecs/escape_walk.h"
#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::escape::avx512_steps {

// Indexed by the low six bits of a byte (vpermb ignores the rest), the upper-case digit of its
// low four.
struct HexDigits {
  alignas(64) uint8_t of[64];
};
inline constexpr HexDigits kHexDigits = [] {
  HexDigits digits{};
  for (unsigned k = 0; k < 64; ++k) digits.of[k] = static_cast<uint8_t>(escape_walk::kUpperHex[k & 15]);
  return digits;
}();

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i hex_digit_table() { return _mm512_load_si512(kHexDigits.of); }

// Digit values of the 128 ASCII bytes, as escape_walk::kHexValues, in two permute tables.
struct AsciiHexValues {
  alignas(64) uint8_t of[128];
};
inline constexpr AsciiHexValues kAsciiHexValues = [] {
  AsciiHexValues values{};
  for (unsigned b = 0; b < 128; ++b) values.of[b] = escape_walk::kHexValues.of[b];
  return values;
}();

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) x86::avx512_steps::AsciiTable hex_value_table() {
  return x86::avx512_steps::ascii_table(kAsciiHexValues.of);
}

// Digit value of each byte, 0 for a byte that is no hex digit (how malformed escapes decode).
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i hex_values(x86::avx512_steps::AsciiTable t, __m512i bytes) {
  return x86::avx512_steps::look_up_ascii(t, bytes);
}

}  // namespace codecs::x86::escape::avx512_steps
