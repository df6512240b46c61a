// URL component kernels for AVX2: 32-byte chunks; what is left over, and chunks that need their
// escapes worked out, go through the 16-byte steps of the SSSE3 level.
#include <immintrin.h>

#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/url_component/kernels.h"
#include "codecs/x86/url_component/ssse3_steps.h"

namespace codecs::x86::url_component::avx2 {
using namespace ssse3_steps;
using avx2_steps::load32;
namespace escape32 = escape::avx2_steps;

namespace {

struct Nibbles32 {
  __m256i low;
  __m256i high;
};
QUORVANE_KERNEL_INLINE("avx2") Nibbles32 nibbles32(__m256i bytes) {
  const __m256i low_bits = _mm256_set1_epi8(0x0F);
  return {_mm256_and_si256(bytes, low_bits), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_bits)};
}

QUORVANE_KERNEL_INLINE("avx2") __m256i escaped_bytes32(Nibbles32 n) {
  const __m256i low_classes = _mm256_broadcastsi128_si256(load16(kLowNibbleClasses));
  const __m256i high_classes = _mm256_broadcastsi128_si256(load16(kHighNibbleClasses));
  const __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(low_classes, n.low), _mm256_shuffle_epi8(high_classes, n.high));
  return _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
}

QUORVANE_KERNEL_INLINE("avx2") unsigned percent_mask32(__m256i bytes) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('%'))));
}

// One half of a 32-byte chunk: 0 for the low 16 bytes, 1 for the high.
template <int half>
QUORVANE_KERNEL_INLINE("avx2")
uint8_t* encode_half(__m256i bytes, Nibbles32 n, __m256i escaped, uint8_t* out) {
  const __m128i half_bytes = _mm256_extracti128_si256(bytes, half);
  const __m128i half_escaped = _mm256_extracti128_si256(escaped, half);
  if (_mm_movemask_epi8(half_escaped) == 0) {
    store16(out, half_bytes);
    return out + 16;
  }
  return expand_escapes(half_bytes,
                        {_mm256_extracti128_si256(n.low, half), _mm256_extracti128_si256(n.high, half)},
                        half_escaped, '%', out);
}

// The escaped bytes of each block, for the count.
struct EscapedIn {
  QUORVANE_KERNEL_INLINE("avx2") __m256i operator()(const uint8_t* block) const {
    return escaped_bytes32(nibbles32(load32(block)));
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t encoded_size(const uint8_t* in, size_t n) {
  // At most one escape per input byte, so the input's size type holds their number.
  size_t i = 0;
  EscapedIn escaped;
  const size_t escapes = avx2_steps::count_in_blocks(in, n, i, escaped);
  return i + 2 * uint64_t{escapes} + ssse3::encoded_size(in + i, n - i);
}

QUORVANE_KERNEL_ENTRY("avx2") void encode(const uint8_t* in, size_t n, uint8_t* out) {
  size_t i = 0;
  // Every input byte yields at least one output byte, so while this much input remains the
  // stores past a chunk's output stay inside the buffer.
  for (; n - i >= 32 + kExpansionOverrun; i += 32) {
    const __m256i bytes = load32(in + i);
    const Nibbles32 digits = nibbles32(bytes);
    const __m256i escaped = escaped_bytes32(digits);
    if (_mm256_movemask_epi8(escaped) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
      continue;
    }
    out = encode_half<0>(bytes, digits, escaped, out);
    out = encode_half<1>(bytes, digits, escaped, out);
  }
  ssse3::encode(in + i, n - i, out);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t decoded_size(const uint8_t* in, size_t n) {
  // A decoded count is never longer than the input.
  size_t count = 0;
  unsigned carry = 0;
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    const ChunkWalk walk = escape32::walk_chunk(percent_mask32(load32(in + i)), carry);
    count += static_cast<unsigned>(__builtin_popcount(walk.kept));
    carry = walk.carry;
  }
  // An escape begun in the last chunk may have had its digit positions cut off by the end.
  i = i + carry < n ? i + carry : n;
  return count + ssse3::decoded_size(in + i, n - i);
}

QUORVANE_KERNEL_ENTRY("avx2") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  unsigned carry = 0;
  size_t i = 0;
  // Each output byte takes at most three input bytes, so while 96 remain a chunk's stores stay
  // inside the output, and an escape's digits (2 past the chunk) inside the input.
  for (; n - i >= 96; i += 32) {
    const __m256i bytes = load32(in + i);
    const unsigned percents = percent_mask32(bytes);
    if ((percents | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
      continue;
    }
    const ChunkWalk walk = escape32::walk_chunk(percents, carry);
    carry = walk.carry;
    out = escape32::pack_kept(
        escape32::with_escape_values(bytes, load32(in + i + 1), load32(in + i + 2), walk.escape_starts),
        walk.kept, out);
  }
  i += carry;
  ssse3::decode(in + i, n - i, out);
}

}  // namespace codecs::x86::url_component::avx2
