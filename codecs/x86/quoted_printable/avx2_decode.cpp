// The quoted-printable decoder for AVX2: blocks of 32 bytes that the walk would take without a
// choice their bit masks do not show are decoded whole; the others, and what is left, go through
// the 16-byte steps of the SSSE3 level.
#include <immintrin.h>

#include <cstring>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx2 {
namespace {

namespace walk = codecs::quoted_printable::walk;
namespace steps = ssse3_steps;
namespace escape32 = escape::avx2_steps;
using avx2_steps::either;
using avx2_steps::load32;
using avx2_steps::mask_of;

// Decoder: a block of 32 input bytes is plain when the walk would make no choice in it that its
// bit masks do not show: every "=" in it starts an escape, "=" CR LF or "=" LF, and none lies in
// the positions another one takes; no space or tab is followed by CR or LF (encoders escape such
// whitespace, so it is rare); and a run of them at the block's end is followed by a byte that
// keeps it. In plain blocks whitespace is never dropped nor held back, so each block yields its
// bytes with escapes replaced by their byte and what escapes and soft breaks take removed.
struct DecodeBlock {
  __m256i bytes;
  __m256i next;        // the bytes one further on
  __m256i after_next;  // two further on
  __m256i equals;
  __m256i cr_next;
  __m256i lf_next;
  bool plain;
};

// Reads p[0, 34).
QUORVANE_KERNEL_INLINE("avx2") DecodeBlock classify_decode_block(const uint8_t* p) {
  DecodeBlock block;
  block.bytes = load32(p);
  block.next = load32(p + 1);
  block.after_next = load32(p + 2);
  block.equals = _mm256_cmpeq_epi8(block.bytes, _mm256_set1_epi8('='));
  block.cr_next = _mm256_cmpeq_epi8(block.next, _mm256_set1_epi8('\r'));
  block.lf_next = _mm256_cmpeq_epi8(block.next, _mm256_set1_epi8('\n'));
  const __m256i lf_after_next = _mm256_cmpeq_epi8(block.after_next, _mm256_set1_epi8('\n'));
  // "=" LF takes one position after it, everything else two; "=" CR without LF takes two too,
  // but the CR is not part of a soft break, so it is left to the walk.
  const __m256i equals_taken = _mm256_or_si256(
      _mm256_cmpeq_epi8(block.next, _mm256_set1_epi8('=')),
      _mm256_andnot_si256(block.lf_next, _mm256_cmpeq_epi8(block.after_next, _mm256_set1_epi8('='))));
  const __m256i walked_equals = _mm256_and_si256(
      block.equals, _mm256_or_si256(equals_taken, _mm256_andnot_si256(lf_after_next, block.cr_next)));
  const __m256i last_position = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  const __m256i run_goes_on = _mm256_or_si256(_mm256_or_si256(block.cr_next, block.lf_next),
                                              _mm256_and_si256(either(block.next, ' ', '\t'), last_position));
  const __m256i walked_spaces = _mm256_and_si256(either(block.bytes, ' ', '\t'), run_goes_on);
  const __m256i walked = _mm256_or_si256(walked_equals, walked_spaces);
  block.plain = _mm256_testz_si256(walked, walked) != 0;
  return block;
}

// The positions at the next block's start that a plain block's last "=" takes, as a mask (0, 1
// or 3), from the block's "=" and those of them that take two positions after them.
QUORVANE_KERNEL_INLINE("avx2") uint32_t carried_positions(uint32_t equals, uint32_t taking_two) {
  return equals >> 31 | taking_two >> 30;
}

// How many positions such a mask holds.
QUORVANE_KERNEL_INLINE("avx2") size_t carried_count(uint32_t carried) { return (carried + 1) / 2; }

// The count of plain blocks from in[chunk] on while their reads stay below `end`, added to
// `count`; chunk is where a unit starts, with no whitespace pending. Returns where the walk goes
// on, again with nothing pending. Every position yields a byte but those an "=" removes: two
// for an escape and "=" LF, three for "=" CR LF.
QUORVANE_KERNEL_INLINE("avx2")
size_t count_plain_blocks(const uint8_t* in, size_t chunk, size_t end, size_t& count) {
  const size_t first = chunk;
  size_t removed = 0;
  uint32_t carried = 0;
  for (; chunk + 34 <= end; chunk += 32) {
    const DecodeBlock block = classify_decode_block(in + chunk);
    if (!block.plain) break;
    const uint32_t equals = mask_of(block.equals);
    const uint32_t lf_next = mask_of(block.lf_next);
    removed += 2 * __builtin_popcount(equals) + __builtin_popcount(equals & mask_of(block.cr_next));
    carried = carried_positions(equals, equals & ~lf_next);
  }
  const size_t carry = carried_count(carried);
  count += chunk - first + carry - removed;
  return chunk + carry;
}

// The same for writing, the output at `out`, which is advanced. Reads reach 65 bytes past each
// block's start and stores 32 bytes past its output.
QUORVANE_KERNEL_INLINE("avx2")
size_t write_plain_blocks(const uint8_t* in, size_t chunk, size_t end, uint8_t*& out) {
  if (chunk + 65 > end) return chunk;
  const uint8_t* block_in = in + chunk;
  const uint8_t* const last_block = in + end - 65;
  uint8_t* block_out = out;
  uint32_t carried = 0;  // the positions at the block's start that the last "=" takes
  // The digit values of the bytes one position on, worked out a block ahead: those of the next
  // block give this one's last second digit.
  __m256i first_digits = escape32::hex_values(load32(block_in + 1));
  for (; block_in <= last_block; block_in += 32) {
    const DecodeBlock block = classify_decode_block(block_in);
    if (!block.plain) break;
    const uint32_t equals = mask_of(block.equals);
    const uint32_t lf_next = mask_of(block.lf_next);
    const uint32_t soft_breaks = equals & (mask_of(block.cr_next) | lf_next);
    const uint32_t taking_two = equals & ~lf_next;
    const uint32_t kept = ~(carried | soft_breaks | equals << 1 | taking_two << 2);
    const __m256i next_first_digits = escape32::hex_values(load32(block_in + 33));
    const __m256i second_digits =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(first_digits, next_first_digits, 0x21), first_digits, 1);
    const __m256i values = _mm256_or_si256(_mm256_slli_epi16(first_digits, 4), second_digits);
    block_out =
        escape32::pack_kept_apart(_mm256_blendv_epi8(block.bytes, values, block.equals), kept, block_out);
    carried = carried_positions(equals, taking_two);
    first_digits = next_first_digits;
  }
  out = block_out;
  return static_cast<size_t>(block_in - in) + carried_count(carried);
}

// Where a writing kernel's chunk steps must stop so that their stores past the output stay inside
// it: input positions below the returned end, a chunk's 34 bytes of reading included, leave at
// least 32 bytes to be written after them. Each output byte takes at most three input bytes, and
// what else the last bytes hold goes to spaces and tabs (if dropped) and to soft breaks of up to
// three bytes, so their counts bound the output of what is left from below.
QUORVANE_KERNEL_INLINE("avx2") size_t decode_chunks_end(const uint8_t* in, size_t n) {
  constexpr int kChecked = 128;
  if (n < kChecked + 34) return 0;
  const uint8_t* checked = in + n - kChecked;
  int spaces = 0;
  int soft_breaks = 0;
  uint32_t line_ends_after = 0;  // of the 32 bytes after the chunk, none after the input
  for (int k = kChecked / 32 - 1; k >= 0; --k) {
    const __m256i bytes = load32(checked + 32 * k);
    const uint32_t line_ends = mask_of(either(bytes, '\r', '\n'));
    const uint32_t equals = mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('=')));
    spaces += __builtin_popcount(mask_of(either(bytes, ' ', '\t')));
    soft_breaks += __builtin_popcount(equals & (line_ends >> 1 | line_ends_after << 31));
    line_ends_after = line_ends;
  }
  // A step may end up to two bytes into the checked ones.
  const int least_output = (kChecked - 2 - spaces - 3 * soft_breaks) / 3;
  return least_output >= 32 ? n - kChecked + 2 : 0;
}

template <class Sink>
__attribute__((target("avx2"))) void decode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  size_t run_start = 0;
  const size_t chunks_end = Sink::kWrites ? decode_chunks_end(in, n) : n;
  while (i + 34 <= chunks_end) {
    if (run_start == i) {
      if constexpr (Sink::kWrites) {
        i = write_plain_blocks(in, i, chunks_end, sink.out);
      } else {
        i = count_plain_blocks(in, i, chunks_end, sink.count);
      }
      run_start = i;
      if (i + 34 > chunks_end) break;
    }
    steps::decode_step16(in, n, i, run_start, sink);
  }
  // The rest with exact stores: plain runs 32 bytes at a time, escapes 16.
  while (i + 32 <= n) {
    const __m256i bytes = load32(in + i);
    if (mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('='))) != 0) {
      steps::decode_step16(in, n, i, run_start, sink);
      continue;
    }
    steps::take_plain_run(mask_of(either(bytes, '\r', '\n')), mask_of(either(bytes, ' ', '\t')), 32, in, n, i,
                          run_start, sink);
  }
  loops::decode16(in, n, i, run_start, sink);
}

// The whole-range walks of this level, for walk::Entries.
struct Walks {
  template <class Sink>
  __attribute__((target("avx2"))) static void decode(const uint8_t* in, size_t n, Sink& sink) {
    decode_chunks(in, n, sink);
  }
};
using Entries = walk::Entries<Walks>;

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t decoded_size(const uint8_t* in, size_t n) {
  return Entries::decoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("avx2") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::decode(in, n, out);
}

}  // namespace codecs::x86::quoted_printable::avx2
