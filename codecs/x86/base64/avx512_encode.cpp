// The Base64 encoder for AVX-512 with VBMI: 48 bytes become 64 characters in three instructions,
// a byte permute that spreads each group of 3 over a 32-bit lane, a multishift that takes out the
// four 6-bit fields and a byte permute that looks them up in the alphabet. Lines of 64 characters
// and more take blocks of 48 bytes, each with at most one line end, after which a second store
// writes the CR LF and the rest of the block, moved by one more permute; narrower lines take a
// block each, the CR LF blended in. Tails are masked loads and stores, padding included, so
// nothing is left to the scalar code.
#include <immintrin.h>

#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::avx512 {
namespace {

using namespace avx512_steps;

constexpr size_t kChars = 64;
constexpr size_t kBytes = 48;
// Blocks with unmasked loads and stores while this many input bytes remain: a block reads 64
// bytes, and its stores reach up to 128 bytes on, which the text from 96 bytes covers.
constexpr size_t kUnmaskedBlock = 96;

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i cr_lf() { return _mm512_set1_epi16('\r' | '\n' << 8); }

// Group i's bytes b0 b1 b2 as b1 b0 b2 b1 in 32-bit lane i: the low word holds the fields s0 s1 at
// bits 10 and 4, the high word s2 s3 at bits 6 and 0.
constexpr int spread_lane(int group) {
  const int b0 = 3 * group;
  return (b0 + 1) | b0 << 8 | (b0 + 2) << 16 | (b0 + 1) << 24;
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i spread_groups(__m512i bytes) {
  const __m512i index = _mm512_setr_epi32(spread_lane(0), spread_lane(1), spread_lane(2), spread_lane(3),
                                          spread_lane(4), spread_lane(5), spread_lane(6), spread_lane(7),
                                          spread_lane(8), spread_lane(9), spread_lane(10), spread_lane(11),
                                          spread_lane(12), spread_lane(13), spread_lane(14), spread_lane(15));
  return permute(index, bytes);
}

// The characters of the first 48 bytes. The multishift takes each 64-bit word's fields from bits
// 10, 4, 22, 16 of its first lane and 32 bits higher for its second; the alphabet permute reads the
// low 6 bits of each.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i encode(__m512i bytes) {
  const __m512i fields = multishift(_mm512_set1_epi64(0x3036242A1016040A), spread_groups(bytes));
  return permute(fields, load64(codecs::base64::kAlphabet));
}

// The characters of the last `length` bytes (at most 48), "=" padding the last group.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i encode_last(const uint8_t* in, size_t length) {
  return _mm512_mask_mov_epi8(_mm512_set1_epi8('='), first_positions((4 * length + 2) / 3),
                              encode(load_first(in, length)));
}

// A line ends `line_left` characters (at most 64) into a block: its CR LF and the block's
// characters after it, to be stored from the line's end on.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i after_line_end(__m512i chars, size_t line_left) {
  const __m512i index = _mm512_add_epi8(positions(), _mm512_set1_epi8(static_cast<char>(line_left - 2)));
  // A 64-bit mask constant would reach its register through memory in 32-bit code.
  return _mm512_mask_mov_epi16(permute(index, chars), 1, cr_lf());
}

// Stores of a block: unmasked ones may write past the text, which the next block overwrites;
// masked ones stop at the text's end.
struct Unmasked {
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void operator()(uint8_t* out, __m512i chars) const {
    _mm512_storeu_si512(out, chars);
  }
};
struct Masked {
  const uint8_t* end;
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void operator()(uint8_t* out, __m512i chars) const {
    const size_t room = static_cast<size_t>(end - out);
    store_first(out, chars, room < kChars ? room : kChars);
  }
};

// Where the line is `line_left` characters from its end: writes a block of `length` characters
// (at most 64, at most one line end among them) and moves on past them and the CR LF.
template <class Store>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void write_block(__m512i chars, size_t length, size_t width, size_t& line_left, uint8_t*& out, Store store) {
  store(out, chars);
  if (line_left <= length) {
    store(out + line_left, after_line_end(chars, line_left));
    out += length + 2;
    line_left += width - length;
  } else {
    out += length;
    line_left -= length;
  }
}

// The text of lines of `width` characters, at least 64; width 0 is one line without end.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void encode_text(const uint8_t* in, size_t n, size_t width, uint8_t* out) {
  const uint8_t* const end = out + codecs::base64::encoded_size(n, static_cast<int32_t>(width));
  size_t line_left = width == 0 ? SIZE_MAX : width;
  for (; n >= kUnmaskedBlock; n -= kBytes, in += kBytes) {
    write_block(encode(load64(in)), kChars, width, line_left, out, Unmasked{});
  }
  for (; n > 0; n -= kBytes < n ? kBytes : n, in += kBytes) {
    const size_t length = kBytes < n ? kBytes : n;
    write_block(encode_last(in, length), (length + 2) / 3 * 4, width, line_left, out, Masked{end});
  }
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i with_line_end(__m512i chars, __mmask32 line_end) {
  return _mm512_mask_mov_epi16(chars, line_end, cr_lf());
}

// Lines narrower than a block: one a step, its CR LF blended in, which the end of the text cuts
// off when the last line is short.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void encode_narrow_lines(const uint8_t* in, size_t n, size_t width, uint8_t* out) {
  const uint8_t* const end = out + codecs::base64::encoded_size(n, static_cast<int32_t>(width));
  const size_t line_bytes = width / 4 * 3;
  const __mmask32 line_end = __mmask32{1} << width / 2;
  for (; n >= 64; n -= line_bytes, in += line_bytes, out += width + 2) {
    _mm512_storeu_si512(out, with_line_end(encode(load64(in)), line_end));
  }
  for (; n > 0; n -= line_bytes < n ? line_bytes : n, in += line_bytes, out += width + 2) {
    Masked{end}(out, with_line_end(encode_last(in, line_bytes < n ? line_bytes : n), line_end));
  }
}

}  // namespace

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512)
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const size_t width = static_cast<size_t>(codecs::base64::line_width(lineWrap));
  if (width == 0) {
    // No line ends. First the groups up to a boundary of 64 bytes of the output, where the address
    // allows, so that no store of the loop crosses a cache line; then two blocks a turn.
    const size_t head = (kChars - reinterpret_cast<uintptr_t>(out) % kChars) % kChars;
    if (head % 4 == 0 && n >= kBytes + 64) {
      store_first(out, encode(load64(in)), head);
      n -= head / 4 * 3, in += head / 4 * 3, out += head;
    }
    for (; n >= kBytes + 64; n -= 2 * kBytes, in += 2 * kBytes, out += 2 * kChars) {
      _mm512_storeu_si512(out, encode(load64(in)));
      _mm512_storeu_si512(out + kChars, encode(load64(in + kBytes)));
    }
    encode_text(in, n, 0, out);
  } else if (width == 76) {  // MIME's width and the host's default: its own loop, the width a constant
    encode_text(in, n, 76, out);
  } else if (width >= kChars) {
    encode_text(in, n, width, out);
  } else {
    encode_narrow_lines(in, n, width, out);
  }
}

}  // namespace codecs::x86::base64::avx512
