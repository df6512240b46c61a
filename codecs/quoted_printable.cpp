#include "codecs/quoted_printable.h"

#include <algorithm>
#include <cstring>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/dispatch.h"

namespace codecs::quoted_printable {

namespace {

// "=XX" for every byte, in memory order in the low three bytes, so that an escape is one store.
struct EscapePieces {
  uint32_t of[256];
};
constexpr EscapePieces kEscapePieces = [] {
  EscapePieces pieces{};
  for (uint32_t b = 0; b < 256; ++b) {
    pieces.of[b] = walk::kEquals | uint32_t(walk::kUpperHex[b >> 4]) << 8 |
                   uint32_t(walk::kUpperHex[b & 15]) << 16;
  }
  return pieces;
}();

// When a byte is escaped, the CR of a CR LF aside: bit flags, so that the choice is arithmetic.
constexpr uint8_t kEscapedAlways = 1;
constexpr uint8_t kEscapedBeforeLineEnd = 2;  // spaces and tabs
struct EscapeRules {
  uint8_t of[256];
};
constexpr EscapeRules kEscapeRules = [] {
  EscapeRules rules{};
  for (int b = 0; b < 256; ++b) {
    switch (walk::kEncodeClasses.of[b]) {
      case walk::EncodeClass::kLiteral: rules.of[b] = 0; break;
      case walk::EncodeClass::kWhitespace: rules.of[b] = kEscapedBeforeLineEnd; break;
      case walk::EncodeClass::kCarriageReturn:
      case walk::EncodeClass::kEscape: rules.of[b] = kEscapedAlways; break;
    }
  }
  return rules;
}();

// One unit as the walk encodes it, with the choice between a literal and an escape computed
// rather than branched on (it follows the data, so it would be mispredicted) and written as one
// four-byte store. Needs four input bytes left: every input byte writes at least one byte, so the
// store stays within the output, and the next byte can be read without a bounds check. Soft
// breaks are only looked for when `kMayBreak`.
template <bool kMayBreak, class Sink>
inline __attribute__((always_inline)) void encode_unit_of_four_left(const uint8_t* in, size_t& i,
                                                                    int& column, Sink& sink) {
  const uint8_t b = in[i];
  const uint8_t next = in[i + 1];
  if (b == walk::kCR && next == walk::kLF) {
    sink.put(walk::kCR);
    sink.put(walk::kLF);
    column = 0;
    i += 2;
    return;
  }
  const bool line_end_follows = next == walk::kCR || next == walk::kLF;
  const uint8_t rules_that_apply =
      kEscapedAlways | (line_end_follows ? kEscapedBeforeLineEnd : uint8_t{0});
  const bool escaped = (kEscapeRules.of[b] & rules_that_apply) != 0;
  if (kMayBreak && escaped && column >= walk::kEscapeBreakColumn) {
    walk::soft_break(sink);
    column = 0;
  }
  const uint32_t piece = escaped ? kEscapePieces.of[b] : b;
  const int length = 1 + 2 * int{escaped};
  if constexpr (Sink::kWrites) std::memcpy(sink.out, &piece, 4);
  sink.skip(static_cast<size_t>(length));
  column += length;
  ++i;
  if (kMayBreak && column >= walk::kUnitBreakColumn) {
    walk::soft_break(sink);
    column = 0;
  }
}

// The walk's encoding, most units taken without looking for soft breaks. The sink is taken and
// returned by value so that the count or the output position stays in a register: through a
// reference, every byte stored would force it back to memory.
template <class Sink>
Sink encode_units_branch_free(const uint8_t* in, size_t n, Sink sink) {
  size_t i = 0;
  int column = 0;
  while (n - i >= 4) {
    // A unit adds at most three characters, so this many cannot reach either break column.
    const int units_clear_of_breaks = (walk::kEscapeBreakColumn - column) / 3;
    if (units_clear_of_breaks > 0) {
      const size_t stop = std::min(i + static_cast<size_t>(units_clear_of_breaks), n - 3);
      while (i < stop) encode_unit_of_four_left<false>(in, i, column, sink);
    } else {
      encode_unit_of_four_left<true>(in, i, column, sink);
    }
  }
  walk::encode_walk(in, n, i, column, sink);
  return sink;
}

bool ends_stretch(uint8_t b) {
  const walk::DecodeClass cls = walk::kDecodeClasses.of[b];
  return cls == walk::DecodeClass::kEqualsSign || cls == walk::DecodeClass::kLineEnd;
}

bool is_space_or_tab(uint8_t b) { return b == walk::kSpace || b == walk::kTab; }

// The same walk, but the bytes up to the next "=" or line end are taken as one stretch: all of
// them are written except the spaces and tabs that end it, which stay pending.
template <class Sink>
Sink decode_by_stretches(const uint8_t* in, size_t n, Sink sink) {
  size_t i = 0;
  size_t run_start = 0;
  while (i < n) {
    size_t end = i;
    while (end < n && !ends_stretch(in[end])) ++end;
    size_t written_end = end;
    while (written_end > i && is_space_or_tab(in[written_end - 1])) --written_end;
    if (written_end > i) {
      sink.copy(in + run_start, written_end - run_start);
      run_start = written_end;
    }
    i = end;
    if (i < n) walk::decode_unit(in, n, i, run_start, sink);
  }
  // Whitespace at the end of the input is dropped like at a line end.
  return sink;
}

}  // namespace

namespace scalar {

uint64_t encoded_size(const uint8_t* in, size_t n) {
  return encode_units_branch_free(in, n, walk::CountingSink{}).count;
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
  encode_units_branch_free(in, n, walk::WritingSink{out});
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
  return decode_by_stretches(in, n, walk::CountingSink{}).count;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  decode_by_stretches(in, n, walk::WritingSink{out});
}

}  // namespace scalar

// Below these many input bytes a kernel spends more on its set-up and tail than it saves
// (measured on both levels).
constexpr size_t kEncodeKernelMinimum = 96;
constexpr size_t kDecodeKernelMinimum = 32;

uint64_t encoded_size(const uint8_t* in, size_t n) {
  if (n < kEncodeKernelMinimum) return scalar::encoded_size(in, n);
  return x86::quoted_printable_kernels().encoded_size(in, n);
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kEncodeKernelMinimum) return scalar::encode(in, n, out);
  x86::quoted_printable_kernels().encode(in, n, out);
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
  if (n < kDecodeKernelMinimum) return scalar::decoded_size(in, n);
  return x86::quoted_printable_kernels().decoded_size(in, n);
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kDecodeKernelMinimum) return scalar::decode(in, n, out);
  x86::quoted_printable_kernels().decode(in, n, out);
}

}  // namespace codecs::quoted_printable
