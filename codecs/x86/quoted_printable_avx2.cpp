// Quoted-printable kernels for AVX2: 32 bytes per step, then the 16-byte steps of the SSSE3
// level for what is left.
#include <immintrin.h>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/kernel_entry.h"
#include "codecs/x86/quoted_printable_kernels.h"
#include "codecs/x86/quoted_printable_runs.h"

namespace codecs::x86::avx2 {
namespace {

namespace walk = quoted_printable::walk;
namespace runs = quoted_printable_runs;

// The target attribute lets these helpers use AVX2 intrinsics whatever the file's own flags; their
// callers must have the same target for the forced inlining to compile.
#define QP_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

QP_AVX2_INLINE __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QP_AVX2_INLINE __m256i either(__m256i bytes, char a, char b) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(a)),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(b)));
}

// As runs::literal_bytes.
QP_AVX2_INLINE __m256i literal_bytes(__m256i bytes, __m256i next) {
  // The compares are signed, so bytes from 0x80 up are negative and fail the first one. What
  // passes is 0x21 to 0x7E.
  const __m256i printable = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(' ')),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8(127), bytes));
  const __m256i literal = _mm256_andnot_si256(either(bytes, '=', '.'), printable);
  return _mm256_or_si256(literal,
                         _mm256_andnot_si256(either(next, '\r', '\n'), either(bytes, ' ', '\t')));
}

QP_AVX2_INLINE __m256i at_least(__m256i columns, int limit) {
  // AVX2 has no unsigned byte compare, but the maximum of a column and the limit equals the column
  // exactly when it is at least the limit. A signed compare would misjudge columns from 128 up.
  return _mm256_cmpeq_epi8(_mm256_max_epu8(columns, _mm256_set1_epi8(static_cast<char>(limit))),
                           columns);
}

// Sums within each 16-byte lane, then the low lane's total added to the high lane.
QP_AVX2_INLINE __m256i prefix_sums(__m256i v) {
  // Each shift doubles the span summed, so after the fourth a byte holds its lane's total up to
  // itself: lengths 1, 3, 1 become 1, 4, 5.
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 1));
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 2));
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 4));
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 8));
  // Selector 0x08 zeroes the low lane and puts the old low lane in the high one. Spreading byte 15
  // then adds nothing below and the low lane's total above.
  const __m256i low_lane_up = _mm256_permute2x128_si256(v, v, 0x08);
  return _mm256_add_epi8(v, _mm256_shuffle_epi8(low_lane_up, _mm256_set1_epi8(15)));
}

QP_AVX2_INLINE uint32_t mask_of(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// As runs::kEncodeChunkInput16, for 32 bytes.
constexpr size_t kEncodeChunkInput32 = 32 * 3 + escape_expansion::kExpansionOverrun + 1;

template <class Sink>
__attribute__((target("avx2"))) void encode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  int column = 0;
  // Each input byte yields at least one output byte, so with this much input left the wide stores
  // stay inside the output, and the load at i + 1 stays inside the input.
  while (n - i >= kEncodeChunkInput32) {
    const __m256i bytes = load32(in + i);
    const __m256i next = load32(in + i + 1);
    const __m256i literal = literal_bytes(bytes, next);
    if (mask_of(literal) == 0xFFFFFFFF) {
      if constexpr (Sink::kWrites) _mm256_storeu_si256(reinterpret_cast<__m256i*>(sink.out), bytes);
      // All 32 bytes may be stored, but only those that fit are taken. From column 60, 15 go
      // before the soft break and the other 17 are loaded again for the next line.
      runs::take_literals(32, i, column, sink);
      continue;
    }
    // 1 for a literal, 3 for an escape.
    const __m256i lengths = _mm256_add_epi8(_mm256_set1_epi8(3), _mm256_add_epi8(literal, literal));
    // Column after each unit. Bytes suffice: from column 74, 32 escapes end at 170.
    const __m256i ends =
        _mm256_add_epi8(prefix_sums(lengths), _mm256_set1_epi8(static_cast<char>(column)));
    const __m256i starts = _mm256_sub_epi8(ends, lengths);
    // Only a CR with LF right after it is a hard break; a lone CR or LF is escaped. A CR LF is
    // given length 3 here, which does no harm as the run stops before it.
    const __m256i hard_breaks = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')),
                                                 _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')));
    alignas(32) uint8_t end_columns[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(end_columns), ends);
    // From column 60 with one escape: at unit 9 it would start at column 69, so 9 units go before
    // the soft break. At unit 4 it ends at 67, unit 12 reaches 75, and 13 units go.
    const runs::LineRun run = runs::line_run(
        mask_of(hard_breaks),
        mask_of(_mm256_andnot_si256(literal, at_least(starts, walk::kEscapeBreakColumn))),
        mask_of(at_least(ends, walk::kUnitBreakColumn)), 32);
    if constexpr (Sink::kWrites) {
      // The high half only when units of it go onto the line.
      if (run.units > 0) {
        // The low half goes first: its stores may run past its end, and the high half, starting at
        // that end, overwrites the excess.
        uint8_t* const high_out = runs::write_units(_mm256_castsi256_si128(bytes),
                                                    _mm256_castsi256_si128(literal), sink.out);
        if (run.units > 16) {
          runs::write_units(_mm256_extracti128_si256(bytes, 1),
                            _mm256_extracti128_si256(literal, 1), high_out);
        }
      }
    }
    // Advances only over the units in the run; output stored beyond them is overwritten later.
    runs::take_line_run(run, end_columns, 32, in, n, i, column, sink);
  }
  // The column carries over, so a line begun in 32-byte chunks continues unbroken through the
  // tail.
  runs::encode_steps16(in, n, i, column, sink);
  walk::encode_walk(in, n, i, column, sink);
}

template <class Sink>
__attribute__((target("avx2"))) void decode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  // in[run_start, i) is whitespace read but not yet written, because a line end may follow it. The
  // loop adds to i instead of subtracting it from n, which would wrap once i has passed n.
  size_t run_start = 0;
  // An escape at the end of a chunk may take i up to two bytes past the input.
  while (i + 32 <= n) {
    const __m256i bytes = load32(in + i);
    const uint32_t line_ends = mask_of(either(bytes, '\r', '\n'));
    const uint32_t equals = mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('=')));
    // Escapes go 16 bytes at a time, decoded in registers where no line end is near.
    if (equals != 0) {
      runs::decode_step16(in, n, i, run_start, sink);
      continue;
    }
    // With no "=" in the chunk, line ends are the only rule bytes. If the chunk ends in two
    // spaces, run_start stays two behind i and the next step settles them.
    runs::take_plain_run(line_ends, mask_of(either(bytes, ' ', '\t')), 32, in, n, i, run_start,
                         sink);
  }
  runs::decode_steps16(in, n, i, run_start, sink);
  walk::decode_walk(in, n, i, run_start, sink);
}

#undef QP_AVX2_INLINE

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n) {
  // A counting sink compiles the stores out but follows the same line decisions as the writing
  // one, so both agree on the length.
  walk::CountingSink sink;
  encode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("avx2")
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  encode_chunks(in, n, sink);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  decode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("avx2")
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  // The output has no slack past the decoded size, so decoding steps must store exactly, unlike
  // the encoder's.
  walk::WritingSink sink{out};
  decode_chunks(in, n, sink);
}

}  // namespace codecs::x86::avx2
