// The quoted-printable decoder for AVX2: blocks of 32 bytes that the walk would take without a
// choice their bit masks do not show are decoded whole; the others, and what is left, go through
// the 16-byte steps of the SSSE3 level.
#include <immintrin.h>

#include <cstring>

#include "codecs/quoted_printable.h"
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/quoted_printable/avx2_steps.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/quoted_printable/short.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx2 {
namespace {

namespace walk = codecs::quoted_printable::walk;
namespace steps = ssse3_steps;
namespace escape32 = escape::avx2_steps;
namespace qp32 = quoted_printable::avx2_steps;
using x86::avx2_steps::either;
using x86::avx2_steps::load32;
using x86::avx2_steps::mask_of;
using x86::avx2_steps::sum_bytes;

// The count of plain blocks from in[chunk] on while their reads stay below `end`, added to
// `count`; chunk is where a unit starts, with no whitespace pending. Returns where the walk goes
// on, again with nothing pending. Every position yields a byte but those an "=" removes: two
// for an escape and "=" LF, three for "=" CR LF. The "=" are summed in byte lanes, so that no
// block waits for the one before.
QUORVANE_KERNEL_INLINE("avx2")
size_t count_plain_blocks(const uint8_t* in, size_t chunk, size_t end, size_t& count) {
  const size_t first = chunk;
  size_t removed = 0;
  bool plain = true;
  while (plain && chunk + 34 <= end) {
    // Byte counters, which gain up to 3 a block, hold 85 blocks before they are summed.
    const size_t lanes_end = end - chunk < 34 + 85 * 32 ? end : chunk + 34 + 84 * 32;
    __m256i removed_in_lanes = _mm256_setzero_si256();
    for (; chunk + 34 <= lanes_end; chunk += 32) {
      const qp32::PlainCheck block = qp32::check_plain<true>(in + chunk);
      if (!block.plain) {
        plain = false;
        break;
      }
      const __m256i removed_by_equals = _mm256_sub_epi8(_mm256_set1_epi8(2), block.cr_next);
      removed_in_lanes = _mm256_add_epi8(removed_in_lanes, _mm256_and_si256(block.equals, removed_by_equals));
    }
    removed += sum_bytes(removed_in_lanes);
  }
  const size_t carry = chunk > first ? qp32::carried_past(in + chunk - 32) : 0;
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
    const qp32::PlainCheck block = qp32::check_plain<false>(block_in);
    if (!block.plain) break;
    const uint32_t kept = ~qp32::removed_positions(block, carried);
    const __m256i next_first_digits = escape32::hex_values(load32(block_in + 33));
    const __m256i second_digits =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(first_digits, next_first_digits, 0x21), first_digits, 1);
    const __m256i values = _mm256_or_si256(_mm256_slli_epi16(first_digits, 4), second_digits);
    block_out =
        escape32::pack_kept_apart(_mm256_blendv_epi8(block.bytes, values, block.equals), kept, block_out);
    first_digits = next_first_digits;
  }
  out = block_out;
  const size_t taken = static_cast<size_t>(block_in - in);
  return taken > chunk ? taken + qp32::carried_past(block_in - 32) : chunk;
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

using steps::kKernelFrom;
using steps::kShortThrough;
using steps::short_end;
static_assert(codecs::quoted_printable::kShortDecodeBelow <= kShortThrough + 1 &&
              codecs::quoted_printable::kShortDecodeRoom >= kShortThrough + 32);

// Hands `take` each window of in[0, n) with its masks and its kept positions that no window
// before it had, and says whether every one was plain; stops at the first that is not. n is from
// 16 to kShortThrough, and short_end(in, n) == n.
template <class Take>
QUORVANE_KERNEL_INLINE("avx2")
bool take_windows(const uint8_t* in, size_t n, Take& take) {
  uint32_t carried = 0;
  size_t p = 0;
  for (; n - p > 32; p += 32) {
    const qp32::Window window = qp32::window_at(in, n, p);
    const qp32::PlainCheck block = qp32::check_window(window);
    if (!block.plain) return false;
    take(window, block, ~qp32::removed_positions(block, carried));
  }
  // The last window ends at the input's end, overlapping the one before by `seen` positions.
  const size_t start = n >= 32 ? n - 32 : 0;
  const unsigned seen = static_cast<unsigned>(p - start);
  const qp32::Window window = n >= 32 ? qp32::window_of(load32(in + start)) : qp32::window_of_whole(in, n);
  const qp32::PlainCheck block = qp32::check_window(window);
  if (!block.plain) return false;
  carried <<= seen;
  const uint32_t fresh = n >= 32 ? ~uint32_t{0} << seen : (1u << n) - 1;
  take(window, block, ~qp32::removed_positions(block, carried) & fresh);
  return true;
}

// What the windows of a plain short input count, and what they write.
struct KeptCount {
  size_t count = 0;
  QUORVANE_KERNEL_INLINE("avx2")
  void operator()(const qp32::Window&, const qp32::PlainCheck&, uint32_t kept) {
    count += static_cast<unsigned>(__builtin_popcount(kept));
  }
};
struct KeptWriter {
  uint8_t* out;
  QUORVANE_KERNEL_INLINE("avx2")
  void operator()(const qp32::Window& window, const qp32::PlainCheck& block, uint32_t kept) {
    out = escape32::pack_kept_apart(qp32::written_bytes(window, block), kept, out);
  }
};

QUORVANE_KERNEL_INLINE("avx2") bool short_decoded_size(const uint8_t* in, size_t n, uint64_t& size) {
  const size_t end = short_end(in, n);
  KeptCount kept;
  if (end == 0 || !take_windows(in, end, kept)) return false;
  size = kept.count;
  return true;
}

// Writes the decoding of a plain short input to out, whose room reaches 32 bytes past it, and
// returns its length; returns false, having written anything, when the input is not plain.
QUORVANE_KERNEL_INLINE("avx2")
bool short_decode_into_room(const uint8_t* in, size_t n, uint8_t* out, size_t& size) {
  const size_t end = short_end(in, n);
  KeptWriter writer{out};
  if (end == 0 || !take_windows(in, end, writer)) return false;
  size = static_cast<size_t>(writer.out - out);
  return true;
}

QUORVANE_KERNEL_INLINE("avx2") bool short_decode(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t decoded[kShortThrough + 32];
  size_t size;
  if (!short_decode_into_room(in, n, decoded, size)) return false;
  steps::copy_exact(out, decoded, size);
  return true;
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
  if (n <= kShortThrough) {
    uint64_t size;
    if (short_decoded_size(in, n, size)) return size;
    if (n < kKernelFrom) return scalar::Entries::decoded_size(in, n);
  }
  return Entries::decoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("avx2") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n <= kShortThrough) {
    if (short_decode(in, n, out)) return;
    if (n < kKernelFrom) return scalar::Entries::decode(in, n, out);
  }
  Entries::decode(in, n, out);
}

// Not flattened: the kernels it falls back on stay calls.
__attribute__((target("avx2"), force_align_arg_pointer)) size_t decode_short(const uint8_t* in, size_t n,
                                                                             uint8_t* out) {
  size_t size;
  if (short_decode_into_room(in, n, out, size)) return size;
  size = static_cast<size_t>(decoded_size(in, n));
  decode(in, n, out);
  return size;
}

}  // namespace codecs::x86::quoted_printable::avx2
