// The quoted-printable decoder for AVX-512: 64 bytes per block, classified into mask registers,
// whose arithmetic settles the whole block at once: which positions the "=" before them take
// (seen from the bytes one and two back, so that no state passes from block to block), which
// whitespace a line end drops. The escapes' bytes are put in place of their "=" and a compress
// packs what the block yields. Stores and the loads at either end of the input are masked, so
// nothing outside either buffer is touched.
#include <immintrin.h>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/escape/avx512_steps.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx512 {
namespace {

namespace walk = codecs::quoted_printable::walk;
using namespace avx512_steps;

// How many of the top bits of a mask are set, from 0 to 64.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) unsigned top_run(Mask m) {
  const uint32_t clear_high = ~high_half(m);
  const uint32_t clear_low = ~low_half(m);
  const unsigned in_low = clear_low != 0 ? static_cast<unsigned>(__builtin_clz(clear_low)) : 32;
  return clear_high != 0 ? static_cast<unsigned>(__builtin_clz(clear_high)) : 32 + in_low;
}

// Two bytes told apart by their low four bits: looked up by those bits, each finds itself, and
// no other byte does (the other entries differ from their index in the low bits, and a byte with
// the top bit set looks up 0). In each 16-byte lane, as the byte shuffle looks up.
struct PairTable {
  alignas(64) uint8_t of[64];
};
constexpr PairTable pair_table(uint8_t a, uint8_t b) {
  PairTable table{};
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned low = k & 15;
    table.of[k] = static_cast<uint8_t>(low == (a & 15u) ? a : low == (b & 15u) ? b : low ^ 1);
  }
  return table;
}
constexpr PairTable kLineEnds = pair_table(walk::kCR, walk::kLF);
constexpr PairTable kBlanks = pair_table(walk::kSpace, walk::kTab);

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i looked_up(const PairTable& table, __m512i bytes) {
  return _mm512_shuffle_epi8(_mm512_load_si512(table.of), bytes);
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask line_ends(Mask among, __m512i bytes) {
  return _mm512_mask_cmpeq_epi8_mask(among, bytes, looked_up(kLineEnds, bytes));
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask no_line_ends(Mask among, __m512i bytes) {
  return _mm512_mask_cmpneq_epi8_mask(among, bytes, looked_up(kLineEnds, bytes));
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask blanks(Mask among, __m512i bytes) {
  return _mm512_mask_cmpeq_epi8_mask(among, bytes, looked_up(kBlanks, bytes));
}

// Decodes the 64 bytes at `block` (in a tail block, the `left` bytes there, at most 64, with the
// loads masked to the input) when no whitespace is pending before them; `fresh` when no "="
// before them reaches into them (the input's start, or where the 16-byte steps stopped). The
// spaces and tabs at the block's end are left for the next block, which starts with them (at the
// end of the input they are dropped): returns how many bytes the block took, 0 having done
// nothing when the block is not so simple: an escape with another "=" among its digits (which
// of them starts an escape is a chain the masks do not follow), whitespace only, or a fresh
// block of one byte and whitespace.
template <bool kTail, class Sink>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
unsigned decode_block(const uint8_t* block, size_t left, bool fresh, Sink& sink) {
  const Mask all = ~Mask{0};
  const Mask valid = kTail ? first_positions(left) : all;
  const __m512i bytes = kTail ? _mm512_maskz_loadu_epi8(valid, block) : load64(block);
  // The bytes one and two further on, for the positions an "=" takes; one and two back, for
  // those that an "=" before takes.
  const __m512i next = kTail ? load_first(block + 1, left - 1) : load64(block + 1);
  const __m512i after_next = kTail ? load_first(block + 2, left > 2 ? left - 2 : 0) : load64(block + 2);
  // Plain loads but where the input ends: masked ones take far longer on some CPUs.
  const __m512i back = kTail || fresh
                           ? _mm512_maskz_loadu_epi8(fresh ? _kshiftli_mask64(valid, 1) : valid, block - 1)
                           : load64(block - 1);
  const __m512i back_two =
      kTail || fresh ? _mm512_maskz_loadu_epi8(fresh ? _kshiftli_mask64(valid, 2) : valid, block - 2)
                     : load64(block - 2);
  const Mask equals = equal(bytes, '=');
  // Line ends one further on: after an "=", soft breaks; after a blank, what drops it.
  const Mask before_line_ends = line_ends(all, next);
  // "=" CR LF takes two positions after it, "=" CR and "=" LF one (soft breaks), an escape two.
  const Mask soft_breaks = both(equals, before_line_ends);
  const Mask escapes = but(equals, soft_breaks);
  const Mask tangled = either(equal(escapes, next, '='), equal(escapes, after_next, '='));
  // The same from where the "=" before a position stands.
  const Mask after_equals = equal(back, '=');
  const Mask equals_two_back = equal(back_two, '=');
  const Mask second_digits =
      either(no_line_ends(equals_two_back, back), equal(equal(equals_two_back, back, '\r'), bytes, '\n'));
  const Mask heads = but(valid, either(after_equals, second_digits));
  const Mask spaces = blanks(heads, bytes);
  // Whitespace right before a line end is dropped, and so the whole run it ends, grown back a
  // position at a time: encoders escape such whitespace, so it is rare and its runs short. (The
  // line end after a blank that is no digit is no digit either.)
  Mask dropped = both(spaces, before_line_ends);
  if (!none(either(tangled, dropped))) {
    if (!none(tangled)) return 0;
    Mask grown = but(both(spaces, _kshiftri_mask64(dropped, 1)), dropped);
    while (!none(grown)) {
      dropped = either(dropped, grown);
      grown = but(both(spaces, _kshiftri_mask64(dropped, 1)), dropped);
    }
  }
  unsigned trailing = 0;
  if (kTail) {
    // Past the end of the input counts as whitespace, which ends there (the loads put no line
    // end past it).
    trailing = top_run(either(spaces, _knot_mask64(valid)));
  } else if ((block[63] == walk::kSpace || block[63] == walk::kTab) && block[64] != walk::kCR &&
             block[64] != walk::kLF) {
    // Mostly not: a branch, so that the next block's loads need not wait for the count. Before a
    // line end the block drops its last run itself.
    trailing = top_run(spaces);
  }
  // The next block looks two bytes back; after a fresh block of one byte that would be before it.
  if (trailing == 64 || (fresh && trailing == 63)) return 0;
  const Mask written = but(but(heads, soft_breaks), dropped);
  const unsigned taken = 64 - trailing;
  const unsigned count = bit_count(written) - (kTail ? static_cast<unsigned>(left) - taken : trailing);
  if constexpr (Sink::kWrites) {
    const AsciiTable hex = escape::avx512_steps::hex_value_table();
    const __m512i escaped = _mm512_or_si512(_mm512_slli_epi16(escape::avx512_steps::hex_values(hex, next), 4),
                                            escape::avx512_steps::hex_values(hex, after_next));
    const __m512i values = _mm512_mask_mov_epi8(bytes, escapes, escaped);
    store_first(sink.out, _mm512_maskz_compress_epi8(written, values), count);
  }
  sink.skip(count);
  return taken;
}

// Whether the "=" before `after` takes one position only: "=" LF, and "=" CR but before LF.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) bool takes_one(const uint8_t* after, const uint8_t* end) {
  return after[0] == walk::kLF || (after[0] == walk::kCR && (after + 1 == end || after[1] != walk::kLF));
}

// How many positions at `block` the digits or line end of an "=" before it take.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) unsigned carried_into(const uint8_t* block, const uint8_t* end) {
  if (block[-1] == walk::kEquals) return takes_one(block, end) ? 1 : 2;
  return block[-2] == walk::kEquals && !takes_one(block - 1, end) ? 1 : 0;
}

template <class Sink>
__attribute__((target(QUORVANE_AVX512))) void decode_blocks(const uint8_t* in, size_t n, Sink& sink) {
  size_t at = 0;
  bool fresh = true;
  // Whole blocks while the two bytes after one can be read. The 16-byte steps end a run of escapes
  // where its last escape ends, which may be past the input's end: the bounds add to the position.
  while (at + 66 <= n) {
    const unsigned taken = decode_block<false>(in + at, 64, fresh, sink);
    if (taken != 0) {
      at += taken;
      fresh = false;
      continue;
    }
    // The 16-byte steps, until no whitespace is pending.
    size_t i = at + (fresh ? 0 : carried_into(in + at, in + n));
    size_t run_start = i;
    do {
      ssse3_steps::decode_step16(in, n, i, run_start, sink);
    } while (run_start != i && i + 66 <= n);
    if (run_start != i) {
      loops::decode16(in, n, i, run_start, sink);
      return;
    }
    at = i;
    fresh = true;
  }
  if (at < n && (n - at > 64 || decode_block<true>(in + at, n - at, fresh, sink) == 0)) {
    const size_t i = at + (fresh ? 0 : carried_into(in + at, in + n));
    loops::decode16(in, n, i, i, sink);
  }
}

// The whole-range walk of this level, for walk::Entries.
struct Walks {
  template <class Sink>
  __attribute__((target(QUORVANE_AVX512))) static void decode(const uint8_t* in, size_t n, Sink& sink) {
    decode_blocks(in, n, sink);
  }
};
using Entries = walk::Entries<Walks>;

}  // namespace

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) uint64_t decoded_size(const uint8_t* in, size_t n) {
  return Entries::decoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) void decode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::decode(in, n, out);
}

}  // namespace codecs::x86::quoted_printable::avx512
