#include <immintrin.h>

#include "codecs/x86/quoted_printable_kernels.h"
#include "codecs/x86/kernel_entry.h"
#include "codecs/x86/quoted_printable_runs.h"

namespace codecs::x86::avx2 {
namespace {

namespace walk = quoted_printable::walk;
namespace runs = quoted_printable_runs;

#define QP_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

QP_AVX2_INLINE __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QP_AVX2_INLINE __m256i either(__m256i bytes, char a, char b) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(a)), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(b)));
}

// Bytes written as themselves wherever they stand: printable ASCII but "=" and ".", and a space
// or tab that `next` (the bytes one further on) shows is not followed by CR or LF.
QP_AVX2_INLINE uint32_t literal_mask(__m256i bytes, __m256i next) {
  const __m256i printable = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(' ')),
                                          _mm256_cmpgt_epi8(_mm256_set1_epi8(127), bytes));
  const __m256i literal = _mm256_andnot_si256(either(bytes, '=', '.'), printable);
  const __m256i inner_space =
      _mm256_andnot_si256(either(next, '\r', '\n'), either(bytes, ' ', '\t'));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(literal, inner_space)));
}

template <class Sink>
__attribute__((target("avx2"))) void encode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  int column = 0;
  // A chunk needs the byte after it; and every input byte yields at least one output byte, so
  // while a chunk and one more byte remain, a 32-byte store stays inside the output.
  while (n - i > 32) {
    const __m256i bytes = load32(in + i);
    if constexpr (Sink::kWrites) _mm256_storeu_si256(reinterpret_cast<__m256i*>(sink.out), bytes);
    runs::take_literal_run(literal_mask(bytes, load32(in + i + 1)), 32, in, n, i, column, sink);
  }
  walk::encode_walk(in, n, i, column, sink);
}

template <class Sink>
__attribute__((target("avx2"))) void decode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  size_t run_start = 0;
  // An escape at the end of a chunk may take i up to two bytes past the input.
  while (i + 32 <= n) {
    const __m256i bytes = load32(in + i);
    const __m256i rule_bytes =
        _mm256_or_si256(either(bytes, '\r', '\n'), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('=')));
    runs::take_plain_run(static_cast<uint32_t>(_mm256_movemask_epi8(rule_bytes)),
                         static_cast<uint32_t>(_mm256_movemask_epi8(either(bytes, ' ', '\t'))), 32,
                         in, n, i, run_start, sink);
  }
  walk::decode_walk(in, n, i, run_start, sink);
}

#undef QP_AVX2_INLINE

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  encode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("avx2") void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  encode_chunks(in, n, sink);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  decode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("avx2") void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  decode_chunks(in, n, sink);
}

}  // namespace codecs::x86::avx2
