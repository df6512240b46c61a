#include <tmmintrin.h>

#include "codecs/x86/quoted_printable_kernels.h"
#include "codecs/x86/kernel_entry.h"
#include "codecs/x86/quoted_printable_runs.h"

namespace codecs::x86::ssse3 {
namespace {

namespace walk = quoted_printable::walk;
namespace runs = quoted_printable_runs;

#define QP_SSSE3_INLINE inline __attribute__((always_inline, target("ssse3")))

QP_SSSE3_INLINE __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QP_SSSE3_INLINE __m128i either(__m128i bytes, char a, char b) {
  return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(a)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(b)));
}

// Bytes written as themselves wherever they stand: printable ASCII but "=" and ".", and a space
// or tab that `next` (the bytes one further on) shows is not followed by CR or LF.
QP_SSSE3_INLINE uint32_t literal_mask(__m128i bytes, __m128i next) {
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')),
                                          _mm_cmpgt_epi8(_mm_set1_epi8(127), bytes));
  const __m128i literal = _mm_andnot_si128(either(bytes, '=', '.'), printable);
  const __m128i inner_space =
      _mm_andnot_si128(either(next, '\r', '\n'), either(bytes, ' ', '\t'));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(literal, inner_space)));
}

template <class Sink>
__attribute__((target("ssse3"))) void encode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  int column = 0;
  // A chunk needs the byte after it; and every input byte yields at least one output byte, so
  // while a chunk and one more byte remain, a 16-byte store stays inside the output.
  while (n - i > 16) {
    const __m128i bytes = load16(in + i);
    if constexpr (Sink::kWrites) _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.out), bytes);
    runs::take_literal_run(literal_mask(bytes, load16(in + i + 1)), 16, in, n, i, column, sink);
  }
  walk::encode_walk(in, n, i, column, sink);
}

template <class Sink>
__attribute__((target("ssse3"))) void decode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  size_t run_start = 0;
  // An escape at the end of a chunk may take i up to two bytes past the input.
  while (i + 16 <= n) {
    const __m128i bytes = load16(in + i);
    const __m128i rule_bytes =
        _mm_or_si128(either(bytes, '\r', '\n'), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
    runs::take_plain_run(static_cast<uint32_t>(_mm_movemask_epi8(rule_bytes)),
                         static_cast<uint32_t>(_mm_movemask_epi8(either(bytes, ' ', '\t'))), 16,
                         in, n, i, run_start, sink);
  }
  walk::decode_walk(in, n, i, run_start, sink);
}

#undef QP_SSSE3_INLINE

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  encode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("ssse3") void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  encode_chunks(in, n, sink);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  decode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("ssse3") void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  decode_chunks(in, n, sink);
}

}  // namespace codecs::x86::ssse3
