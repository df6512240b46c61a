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
  // A decoded count is never longer than the input.
  size_t i = 0;
  size_t count = 0;
  // Below three chunks the walk costs less than the count's set-up; the blocks' reads reach two
  // bytes past them.
  if (n >= 96) {
    PercentsIn percents{_mm256_setzero_si256()};
    const size_t escapes = count_in_blocks(in, n - 2, i, percents);
    if (_mm256_testz_si256(percents.close, percents.close)) {
      // Each "%" in the blocks takes its two digit positions. Those of one in the blocks' last two
      // positions that lie past them are no "%", so the walk on from there, which counts them as
      // bytes of their own, adds back what they took off.
      count = i - 2 * escapes;
    } else {
      i = 0;
    }
  }
  count += walked_size(in, n, i);
  return count + ssse3::decoded_size(in + i, n - i);
}

QUORVANE_KERNEL_ENTRY("avx2") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  unsigned carry = 0;
  size_t i = 0;
  // Each output byte takes at most three input bytes, so while 96 remain a chunk's stores stay
  // inside the output, and an escape's digits (2 past the chunk) inside the input.
  for (; n - i >= 96; i += 32) {
    const __m256i bytes = load32(in + i);
    const uint32_t percents = mask_of(percents32(bytes));
    if ((percents | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
      continue;
    }
    const ssse3_steps::ChunkWalk walk = escape32::walk_chunk(percents, carry);
    carry = walk.carry;
    out = escape32::pack_kept(
        escape32::with_escape_values(bytes, load32(in + i + 1), load32(in + i + 2), walk.escape_starts),
        walk.kept, out);
  }
  i += carry;
  ssse3::decode(in + i, n - i, out);
}

}  // namespace codecs::x86::url_component::avx2
