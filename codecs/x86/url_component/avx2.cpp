// URL component kernels for AVX2: 32-byte chunks; the encoder ends in the 16-byte steps of
// ssse3_steps.h, the decoder hands what is left over to the SSSE3 level.
#include <immintrin.h>

#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/url_component/avx2_steps.h"
#include "codecs/x86/url_component/kernels.h"

namespace codecs::x86::url_component::avx2 {
using namespace avx2_steps;
using ssse3_steps::kExpansionOverrun;
namespace escape32 = escape::avx2_steps;
using escape32::hex_values;

namespace {

// The escaped bytes of each block, for the count.
struct EscapedIn {
  QUORVANE_KERNEL_INLINE("avx2") __m256i operator()(const uint8_t* block) const {
    return escaped_bytes32(nibbles32(load32(block)));
  }
};

// The decoded count of the 32-byte chunks from in + i on while a whole one is left, walked chunk by
// chunk: the carry from one chunk into the next is what each one waits on. Moves i past them and
// then past the digit positions the last escape has beyond them.
QUORVANE_KERNEL_INLINE("avx2") size_t walked_size(const uint8_t* in, size_t n, size_t& i) {
  size_t count = 0;
  unsigned carry = 0;
  for (; n - i >= 32; i += 32) {
    const ssse3_steps::ChunkWalk walk = escape32::walk_chunk(mask_of(percents32(load32(in + i))), carry);
    count += static_cast<unsigned>(__builtin_popcount(walk.kept));
    carry = walk.carry;
  }
  // An escape begun in the last chunk may have had its digit positions cut off by the end.
  i = i + carry < n ? i + carry : n;
  return count;
}

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t encoded_size(const uint8_t* in, size_t n) {
  // Shorter inputs fill no vector; the front doors keep them from the kernels anyway.
  if (n < 16) return scalar::encoded_size(in, n);
  // At most one escape per input byte, so the input's size type holds their number.
  size_t escapes;
  if (n < 32) {
    // The first 16 bytes and the last 16 in one vector; the first 32 - n of the last counted once.
    const __m256i ends = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(in)), load16(in + n - 16), 1);
    const uint32_t marks = mask_of(escaped_bytes32(nibbles32(ends)));
    escapes = __builtin_popcount(marks & 0xFFFF) + __builtin_popcount(marks >> 16 >> (32 - n));
  } else if (n <= 64) {
    // The first 32 bytes and the last 32, the first 64 - n of those counted once.
    EscapedIn escaped;
    escapes = __builtin_popcount(mask_of(escaped(in))) +
              __builtin_popcount(static_cast<uint32_t>(uint64_t{mask_of(escaped(in + n - 32))} >> (64 - n)));
  } else {
    size_t i = 0;
    EscapedIn escaped;
    escapes = count_in_blocks(in, n, i, escaped);
    // The bytes left over as the end of the last 32, the others of which are counted already.
    if (i < n) escapes += __builtin_popcount(mask_of(escaped(in + n - 32)) >> (32 - (n - i)));
  }
  return n + 2 * uint64_t{escapes};
}

QUORVANE_KERNEL_ENTRY("avx2") void encode(const uint8_t* in, size_t n, uint8_t* out) {
  // As in encoded_size.
  if (n < 16) return scalar::encode(in, n, out);
  size_t i = 0;
  // Every input byte yields at least one output byte, so while this much input remains the
  // stores past a chunk's output stay inside the buffer.
  for (; n - i >= 32 + kExpansionOverrun; i += 32) {
    const __m256i bytes = load32(in + i);
    const Nibbles32 digits = nibbles32(bytes);
    const __m256i escaped = escaped_bytes32(digits);
    if (_mm256_testz_si256(escaped, escaped)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
      continue;
    }
    out = expand_escapes32(bytes, escaped, out);
  }
  if (n - i >= 16 + kExpansionOverrun) {
    out = ssse3_steps::write_chunk</*kPopcnt=*/true>(ssse3_steps::encode_chunk(load16(in + i)), out);
    i += 16;
  }
  ssse3_steps::encode_last</*kPopcnt=*/true>(in, n, i, out);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t decoded_size(const uint8_t* in, size_t n) {
  if (n < 16) return scalar::decoded_size(in, n);
  if (n < 32) {
    const size_t untangled = ssse3_steps::untangled_size16(in, n);
    return untangled != SIZE_MAX ? untangled : ssse3::decoded_size(in, n);
  }
  // Blocks while two or more are left; the last bytes as the "%" of two loads, the second ending
  // at the input's end. While no "%" lies within two positions of another, every "%" starts an
  // escape and the count follows from their number.
  size_t i = 0;
  PercentsIn percents{_mm256_setzero_si256()};
  const size_t escapes = count_in_blocks(in, n - 32, i, percents);
  const size_t left = n - i;
  const uint32_t last = mask_of(percents32(load32(in + n - 32)));
  // The "%" of in[i, n) as two words, from i and from i + 32 (32-bit, as 64-bit shifts and bit
  // counts would go through vector registers in this 32-bit build).
  const uint32_t low = mask_of(percents32(load32(in + i))) | last << (left - 32);
  const uint32_t high = last >> (63 - left) >> 1;
  if (_mm256_testz_si256(percents.close, percents.close) && !ssse3_steps::tangled(low) &&
      !ssse3_steps::tangled(high) && !ssse3_steps::tangled(low >> 30 | high << 2)) {
    const size_t tail_escapes = static_cast<size_t>(__builtin_popcount(low) + __builtin_popcount(high));
    return n - 2 * (escapes + tail_escapes) + ssse3_steps::cut_digits(last, 32);
  }
  // A decoded count is never longer than the input.
  i = 0;
  const size_t count = walked_size(in, n, i);
  return count + ssse3::decoded_size(in + i, n - i);
}

QUORVANE_KERNEL_ENTRY("avx2") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < 16) return scalar::decode(in, n, out);
  if (n < 32) return ssse3_steps::decode16(in, n, out);
  size_t i = 0;
  uint32_t carried = 0;
  __m256i bytes = load32(in);
  __m256i digits = hex_values(bytes);
  // Chunks while two or more are left, each taking its escapes' digits from its own bytes and the
  // next chunk's. A chunk's stores run at most 6 bytes past its output, and the 32 positions
  // after it, less 2 carried digits, yield more than that.
  for (; n - i >= 64; i += 32) {
    const __m256i next = load32(in + i + 32);
    const __m256i next_digits = hex_values(next);
    const __m256i percents = percents32(bytes);
    const uint32_t marks = mask_of(percents);
    if ((marks | carried) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
    } else {
      const Walk32 walk = walk32(marks, carried);
      carried = walk.carried;
      out = escape32::pack_kept_apart(decoded32(bytes, percents, escape_values32(digits, next_digits)),
                                      walk.kept, out);
    }
    bytes = next;
    digits = next_digits;
  }
  // 32 to 63 positions are left: those before the last 32 go from the chunk at i, whose stores
  // the last block's output (30 positions or more) takes.
  const size_t split = n - i - 32;
  if (split > 0) {
    const __m256i percents = percents32(bytes);
    const Walk32 walk = walk32(mask_of(percents), carried);
    // Only an escape at position 30 takes a digit from past the chunk, and only when 31 positions
    // go from it.
    __m256i after = _mm256_setzero_si256();
    if (split == 31) after = _mm256_castsi128_si256(ssse3_steps::digit_at(in, i + 32));
    out = escape32::pack_kept_apart(decoded32(bytes, percents, escape_values32(digits, after)),
                                    walk.kept & ((1u << split) - 1), out);
    // The digits of an escape begun before the split that lie past it.
    carried = (~walk.kept >> split & 1) | (walk.escape_starts >> (split - 1) & 1) << 1;
    bytes = load32(in + n - 32);
    digits = hex_values(bytes);
  }
  // The last block ends at the input's end, and its missing digits count 0.
  const __m256i percents = percents32(bytes);
  const Walk32 walk = walk32(mask_of(percents), carried);
  const __m256i decoded = decoded32(bytes, percents, escape_values32(digits, _mm256_setzero_si256()));
  // The first half's stores run as far past its output as a 16-byte chunk's, which the second
  // half's 16 positions take; the second half's end exactly.
  out = ssse3_steps::pack_kept_halves(_mm256_castsi256_si128(decoded), walk.kept & 0xFFFF, out);
  ssse3_steps::store_kept_exact(_mm256_extracti128_si256(decoded, 1), walk.kept >> 16, out);
}

}  // namespace codecs::x86::url_component::avx2
