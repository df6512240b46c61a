// The URL component encoder for AVX-512, 64-byte blocks. A block is laid out as three slots per
// byte (the byte or "%", the high digit, the low digit) in three 64-slot windows, and each window
// is compressed to the slots the output keeps: every first slot, the digit slots of escaped bytes.
#include <immintrin.h>

#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/escape/avx512_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/url_component/kernels.h"
#include "codecs/x86/url_component/ssse3_steps.h"

namespace codecs::x86::url_component::avx512 {
using namespace avx512_steps;

namespace {

// Bit 7 set for each ASCII byte that is escaped, as the nibble classes of ssse3_steps.h define them;
// bytes from 0x80 on are all escaped.
struct EscapedAscii {
  alignas(64) uint8_t of[128];
};
constexpr EscapedAscii kEscapedAscii = [] {
  EscapedAscii table{};
  for (unsigned b = 0; b < 128; ++b) {
    const bool passes =
        (ssse3_steps::kLowNibbleClasses[b & 15] & ssse3_steps::kHighNibbleClasses[b >> 4]) != 0;
    table.of[b] = passes ? 0 : 0x80;
  }
  return table;
}();

// For each slot of each window, where a two-table permute finds it: first slots in the block's
// firsts (0 to 63), digit slots in the window's digits (64 on: 32 high digits, then 32 low digits
// of bytes 16 * window on, which hold the 22 bytes a window touches).
struct WindowSlots {
  alignas(64) uint8_t of[3][64];
};
constexpr WindowSlots kWindowSlots = [] {
  WindowSlots slots{};
  for (unsigned w = 0; w < 3; ++w) {
    for (unsigned s = 0; s < 64; ++s) {
      const unsigned slot = 64 * w + s;
      const unsigned byte = slot / 3;
      const unsigned kind = slot % 3;
      slots.of[w][s] = static_cast<uint8_t>(kind == 0 ? byte : 64 + 32 * (kind - 1) + byte - 16 * w);
    }
  }
  return slots;
}();

// A window's store may reach this far past the block's output: the last window keeps at least
// its 21 first slots.
constexpr size_t kWindowOverrun = 64 - 21;

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 escaped_bytes(AsciiTable escaped_ascii, __m512i bytes) {
  return _mm512_movepi8_mask(_mm512_or_si512(look_up(escaped_ascii, bytes), bytes));
}

// A block's three kinds of slot: each byte or its "%", and the high and low digits of each
// escaped byte, 0 for the other bytes.
struct BlockSlots {
  __m512i firsts;
  __m512i highs;
  __m512i lows;
};
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) BlockSlots block_slots(__m512i bytes, __mmask64 escaped) {
  const __m512i hex = escape::avx512_steps::hex_digit_table();
  // A 16-bit shift brings each high nibble to the low four bits; what comes in above them is
  // outside the four bits a digit depends on.
  return {_mm512_mask_blend_epi8(escaped, bytes, _mm512_set1_epi8('%')),
          _mm512_maskz_permutexvar_epi8(escaped, _mm512_srli_epi16(bytes, 4), hex),
          _mm512_maskz_permutexvar_epi8(escaped, bytes, hex)};
}

struct PackedWindow {
  __m512i bytes;  // the kept slots first
  __mmask64 kept;
};
template <unsigned window>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
PackedWindow packed_window(const BlockSlots& b) {
  constexpr int kLanes = window | (window + 1) << 2 | window << 4 | (window + 1) << 6;
  const __m512i digits = _mm512_maskz_shuffle_i64x2(0xFF, b.highs, b.lows, kLanes);
  const __m512i slots = _mm512_permutex2var_epi8(b.firsts, load64(kWindowSlots.of[window]), digits);
  // No first slot holds 0 (a tail's missing bytes aside): the kept slots are the nonzero ones.
  const __mmask64 kept = _mm512_test_epi8_mask(slots, slots);
  return {_mm512_maskz_compress_epi8(kept, slots), kept};
}

// Writes a block with room past its output for the windows' whole stores. The windows' lengths
// follow from the escaped bytes, counted in the integer registers, which are less busy than the
// mask registers: window 0 holds bytes 0 to 20 and the first slot of 21, window 1 the digits of
// 21, bytes 22 to 41 and two slots of 42, window 2 the rest.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
uint8_t* encode_block(__m512i bytes, __mmask64 escaped, uint8_t* out) {
  const BlockSlots b = block_slots(bytes, escaped);
  const uint32_t low = low_half(escaped);
  const uint32_t high = high_half(escaped);
  const unsigned straddling = high >> 10 & 1;
  const unsigned first = 22 + 2 * static_cast<unsigned>(_mm_popcnt_u32(low & 0x1FFFFF));
  const unsigned second =
      21 + straddling + 2 * static_cast<unsigned>(_mm_popcnt_u32(low >> 21) + _mm_popcnt_u32(high & 0x3FF));
  _mm512_storeu_si512(out, packed_window<0>(b).bytes);
  _mm512_storeu_si512(out + first, packed_window<1>(b).bytes);
  _mm512_storeu_si512(out + first + second, packed_window<2>(b).bytes);
  return out + 64 + 2 * static_cast<unsigned>(_mm_popcnt_u32(low) + _mm_popcnt_u32(high));
}

template <unsigned window>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
uint8_t* store_window_exactly(const BlockSlots& b, uint8_t* out) {
  const PackedWindow w = packed_window<window>(b);
  const unsigned length = bit_count(w.kept);
  store_first(out, w.bytes, length);
  return out + length;
}

// Writes a block of the tail and nothing past its output. Its bytes past the input are 0 and not
// escaped, so they keep no slot.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
uint8_t* encode_tail_block(__m512i bytes, __mmask64 escaped, uint8_t* out) {
  const BlockSlots b = block_slots(bytes, escaped);
  out = store_window_exactly<0>(b, out);
  out = store_window_exactly<1>(b, out);
  return store_window_exactly<2>(b, out);
}

// The escaped bytes of each block, for the count.
struct EscapedIn {
  AsciiTable c;
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 operator()(const uint8_t* block) const {
    return escaped_bytes(c, load64(block));
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) uint64_t encoded_size(const uint8_t* in, size_t n) {
  const AsciiTable c = ascii_table(kEscapedAscii.of);
  // At most one escape per input byte, so the input's size type holds their number.
  size_t i = 0;
  EscapedIn escaped{c};
  size_t escapes = count_in_blocks(in, n, i, escaped);
  if (i < n) {
    const __mmask64 present = first_positions(n - i);
    escapes += bit_count(both(escaped_bytes(c, _mm512_maskz_loadu_epi8(present, in + i)), present));
  }
  return n + 2 * uint64_t{escapes};
}

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) void encode(const uint8_t* in, size_t n, uint8_t* out) {
  const AsciiTable c = ascii_table(kEscapedAscii.of);
  size_t i = 0;
  // Every input byte yields at least one output byte, so while this much input remains the
  // windows' stores stay inside the output.
  for (; n - i >= 64 + kWindowOverrun; i += 64) {
    const __m512i bytes = load64(in + i);
    const __mmask64 escaped = escaped_bytes(c, bytes);
    if (none(escaped)) {
      _mm512_storeu_si512(out, bytes);
      out += 64;
      continue;
    }
    out = encode_block(bytes, escaped, out);
  }
  for (; i < n; i += 64) {
    const __mmask64 present = first_positions(n - i < 64 ? n - i : 64);
    const __m512i bytes = _mm512_maskz_loadu_epi8(present, in + i);
    out = encode_tail_block(bytes, both(escaped_bytes(c, bytes), present), out);
  }
}

}  // namespace codecs::x86::url_component::avx512
