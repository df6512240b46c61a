// The run steps of the quoted-printable kernels, shared by the SSSE3 and AVX2 levels: a kernel
// classifies a chunk of 16 or 32 bytes into a bit mask, and these take the run of plain bytes at
// its front in one go, then hand the byte that ends the run to the scalar unit rules. Only the
// kernel files include this.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/quoted_printable_walk.h"

namespace codecs::x86::quoted_printable_runs {

namespace walk = quoted_printable::walk;

// The lowest level of the kernels that call them, so that both can inline them.
#define QP_RUN_INLINE inline __attribute__((always_inline, target("ssse3")))

// Length of the run of set bits at the bottom of `mask`, at most `width`.
QP_RUN_INLINE unsigned leading_ones(uint32_t mask, unsigned width) {
  return mask == (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) ? width
                                                                 : static_cast<unsigned>(__builtin_ctz(~mask));
}

// Encoder: bit j of `literals` says in[i + j] is written as itself whatever column it lands in,
// and a writing kernel has already stored the `width` bytes at the output. The line takes as
// much of the run as fits; the byte after a shorter run goes through the unit rules. The kernel
// leaves at least one input byte after the chunk, so a full line always has input after it.
template <class Sink>
QP_RUN_INLINE void take_literal_run(uint32_t literals, unsigned width, const uint8_t* in, size_t n,
                                    size_t& i, int& column, Sink& sink) {
  const unsigned run = leading_ones(literals, width);
  const unsigned room = static_cast<unsigned>(walk::kUnitBreakColumn - column);
  if (run >= room) {
    sink.skip(room);
    i += room;
    walk::soft_break(sink);
    column = 0;
    return;
  }
  sink.skip(run);
  i += run;
  column += static_cast<int>(run);
  if (run < width) walk::encode_unit(in, n, i, column, sink);
}

// Copies len bytes without touching a byte outside either range: a decoder's output has no
// room to spare past its count.
QP_RUN_INLINE void copy_exact(uint8_t* out, const uint8_t* from, size_t len) {
  if (len >= 16) {
    for (size_t k = 0; k + 16 < len; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + len - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + len - 16)));
  } else if (len >= 8) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + len - 8, 8);
    memcpy(out, &head, 8);
    memcpy(out + len - 8, &tail, 8);
  } else if (len >= 4) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + len - 4, 4);
    memcpy(out, &head, 4);
    memcpy(out + len - 4, &tail, 4);
  } else if (len > 0) {
    out[0] = from[0];
    out[len / 2] = from[len / 2];
    out[len - 1] = from[len - 1];
  }
}

// Decoder: bit j of `rule_bytes` marks "=", CR or LF at in[i + j], bit j of `spaces` a space or
// tab. Everything before the first rule byte is copied, the pending whitespace before it too,
// except the spaces and tabs at the end of it, which stay pending; the rule byte goes through
// the unit rules.
template <class Sink>
QP_RUN_INLINE void take_plain_run(uint32_t rule_bytes, uint32_t spaces, unsigned width,
                                  const uint8_t* in, size_t n, size_t& i, size_t& run_start,
                                  Sink& sink) {
  const unsigned plain = rule_bytes == 0 ? width : static_cast<unsigned>(__builtin_ctz(rule_bytes));
  const uint32_t before_rule = plain == 32 ? 0xFFFFFFFFu : (1u << plain) - 1;
  const uint32_t kept = ~spaces & before_rule;
  if (kept != 0) {
    const size_t end = i + 32 - static_cast<unsigned>(__builtin_clz(kept));
    if constexpr (Sink::kWrites) copy_exact(sink.out, in + run_start, end - run_start);
    sink.skip(end - run_start);
    run_start = end;
  }
  i += plain;
  if (plain < width) walk::decode_unit(in, n, i, run_start, sink);
}

#undef QP_RUN_INLINE

}  // namespace codecs::x86::quoted_printable_runs
