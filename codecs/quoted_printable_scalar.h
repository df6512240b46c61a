// Quoted-printable byte at a time: the walks over a whole input that define the format, built on
// the units of quoted_printable_walk.h. They are the reference the vector kernels (codecs/x86/) are
// tested against and what the public functions run below the size where a kernel pays; inline, so
// that the public functions take them in without a call, while everything else calls the
// out-of-line entry points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/always_inline.h"
#include "codecs/escape_walk.h"
#include "codecs/quoted_printable_walk.h"

namespace codecs::quoted_printable::scalar {

// The entry points, out of line: walk::Entries of the walks below, and the one passes of the
// short writers, which store nothing past their result.
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);

using escape_walk::CountingSink;
using escape_walk::WritingSink;

// When a byte is escaped, the CR of a CR LF aside: bit flags, so that the choice is arithmetic.
constexpr uint8_t kEscapedAlways = 1;
constexpr uint8_t kEscapedBeforeLineEnd = 2;  // spaces and tabs
// One table for both lookups of a unit, so that both take one base register.
struct EscapeRules {
  uint8_t of[256];      // the rules that escape the byte
  uint8_t before[256];  // the rules that apply by the byte after it: all but the whitespace
                        // rule, and that too before CR or LF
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
    const bool line_end = b == walk::kCR || b == walk::kLF;
    rules.before[b] = kEscapedAlways | (line_end ? kEscapedBeforeLineEnd : 0);
  }
  return rules;
}();

// CR LF as two bytes loaded in memory order.
constexpr uint16_t kCrLfPair = walk::kCR | walk::kLF << 8;

// "=" CR LF as a four-byte store; the fourth byte is overwritten by what follows.
constexpr uint32_t kSoftBreakWord = walk::kEquals | uint32_t{walk::kCR} << 8 | uint32_t{walk::kLF} << 16;

// Whether `b` before `next` is escaped, the CR of a CR LF aside.
QUORVANE_INLINE bool escaped_before(uint8_t b, uint8_t next) {
  return (kEscapeRules.of[b] & kEscapeRules.before[next]) != 0;
}

// What a unit writes, in memory order in the low bytes: b itself, or its escape where
// `escape_mask` is all ones. Selecting through the mask keeps GCC from turning the choice into a
// branch.
QUORVANE_INLINE uint32_t unit_piece(uint8_t b, uint32_t escape_mask) {
  return b ^ ((walk::kEscapePieces.of[b] ^ b) & escape_mask);
}

// One unit as the walk encodes it, with the choice between a literal and an escape computed
// rather than branched on (it follows the data, so it would be mispredicted) and written as one
// four-byte store. The sink stays at the start of the line, whose `column` characters are
// written after it: within a line the column alone moves, and the sink catches up at a line end.
// Needs four input bytes left: every input byte writes at least one byte, so the stores stay
// within the output, and the next byte can be read without a bounds check. Soft breaks are only
// looked for when `kFromBreakColumn`, which the caller sets from column 68 on: there every escape
// starts a new line, so that break is computed too.
template <bool kFromBreakColumn, class Sink>
QUORVANE_INLINE void encode_unit_of_four_left(const uint8_t* in, size_t& i, unsigned& column, Sink& sink) {
  uint16_t pair;
  std::memcpy(&pair, in + i, 2);
  const uint8_t b = static_cast<uint8_t>(pair);
  const uint8_t next = static_cast<uint8_t>(pair >> 8);
  if (pair == kCrLfPair) {
    sink.skip(column);
    sink.put(walk::kCR);
    sink.put(walk::kLF);
    column = 0;
    i += 2;
    return;
  }
  const bool escaped = escaped_before(b, next);
  // All ones when escaped.
  const uint32_t escape_mask = 0u - uint32_t{escaped};
  if (kFromBreakColumn) {
    if constexpr (Sink::kWrites) std::memcpy(sink.out + column, &kSoftBreakWord, 4);
    sink.skip((column + 3) & escape_mask);
    column &= ~escape_mask;
  }
  const uint32_t piece = unit_piece(b, escape_mask);
  if constexpr (Sink::kWrites) std::memcpy(sink.out + column, &piece, 4);
  column += 1 + 2 * unsigned{escaped};
  ++i;
  if (kFromBreakColumn && column >= unsigned{walk::kUnitBreakColumn}) {
    sink.skip(column);
    walk::soft_break(sink);
    column = 0;
  }
}

// The walk's encoding, most units taken without looking for soft breaks. The sink is taken and
// returned by value so that the count or the output position stays in a register: through a
// reference, every byte stored would force it back to memory.
template <class Sink>
QUORVANE_INLINE Sink encode_units_branch_free(const uint8_t* in, size_t n, Sink sink) {
  size_t i = 0;
  unsigned column = 0;
  const size_t stop = n >= 4 ? n - 3 : 0;
  while (i < stop) {
    // Before column 68 no unit meets a break: an escape ends by column 71, before the line is
    // full. The choice changes once a line, so it is predicted.
    if (column < unsigned{walk::kEscapeBreakColumn}) {
      encode_unit_of_four_left<false>(in, i, column, sink);
    } else {
      encode_unit_of_four_left<true>(in, i, column, sink);
    }
  }
  sink.skip(column);
  int line = static_cast<int>(column);
  walk::encode_walk(in, n, i, line, sink);
  return sink;
}

QUORVANE_INLINE bool ends_stretch(uint8_t b) {
  const walk::DecodeClass cls = walk::kDecodeClasses.of[b];
  return cls == walk::DecodeClass::kEqualsSign || cls == walk::DecodeClass::kLineEnd;
}

QUORVANE_INLINE bool is_space_or_tab(uint8_t b) { return b == walk::kSpace || b == walk::kTab; }

// Bit 7 of the lowest byte of w that is "=", CR or LF (none when no byte is); the bits above it
// may be set falsely, so only the lowest one counts.
QUORVANE_INLINE uint32_t lowest_stretch_end(uint32_t w) {
  const auto lowest_equal = [w](uint32_t repeated) {
    const uint32_t x = w ^ repeated;
    return (x - 0x01010101u) & ~x;
  };
  return (lowest_equal(0x3D3D3D3Du) | lowest_equal(0x0D0D0D0Du) | lowest_equal(0x0A0A0A0Au)) & 0x80808080u;
}

// The position of the first "=" or line end from i on, n if there is none; four bytes at a time
// after the first, which ends most stretches in a run of escapes or a line end.
QUORVANE_INLINE size_t stretch_end(const uint8_t* in, size_t n, size_t i) {
  if (i < n && ends_stretch(in[i])) return i;
  for (; n - i >= 4; i += 4) {
    uint32_t word;
    std::memcpy(&word, in + i, 4);
    const uint32_t found = lowest_stretch_end(word);
    if (found != 0) return i + static_cast<unsigned>(__builtin_ctz(found)) / 8;
  }
  while (i < n && !ends_stretch(in[i])) ++i;
  return i;
}

// The same walk, but the bytes up to the next "=" or line end are taken as one stretch: all of
// them are written except the spaces and tabs that end it, which stay pending.
template <class Sink>
QUORVANE_INLINE Sink decode_by_stretches(const uint8_t* in, size_t n, Sink sink) {
  size_t i = 0;
  size_t run_start = 0;
  while (i < n) {
    const size_t end = stretch_end(in, n, i);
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

// The whole-range walks of the scalar level, for walk::Entries.
struct Walks {
  // The walks take the sink by value, which keeps it in registers, and hand it back.
  template <class Sink>
  QUORVANE_INLINE static void encode(const uint8_t* in, size_t n, Sink& sink) {
    sink = encode_units_branch_free(in, n, sink);
  }
  template <class Sink>
  QUORVANE_INLINE static void decode(const uint8_t* in, size_t n, Sink& sink) {
    sink = decode_by_stretches(in, n, sink);
  }
};
using Entries = walk::Entries<Walks>;

// The walks of the short writers, which write in one pass without a count first.
QUORVANE_INLINE size_t encode_short_walk(const uint8_t* in, size_t n, uint8_t* out) {
  // Every unit is one four-byte store: no line reaches a soft break, and the room leaves the last
  // store its spare bytes.
  uint8_t* end_of_output = out;
  const auto unit = [&](uint8_t b, uint8_t next) {
    const uint32_t escape_mask = 0u - uint32_t{escaped_before(b, next)};
    const uint32_t piece = unit_piece(b, escape_mask);
    std::memcpy(end_of_output, &piece, 4);
    end_of_output += 1 + (escape_mask & 2);
  };
  if (n == 0) return 0;
  const uint8_t* p = in;
  for (const uint8_t* const last = in + n - 1; p < last;) {
    uint16_t pair;
    std::memcpy(&pair, p, 2);
    if (pair == kCrLfPair) {
      std::memcpy(end_of_output, &kCrLfPair, 2);
      end_of_output += 2;
      p += 2;
      continue;
    }
    unit(*p++, static_cast<uint8_t>(pair >> 8));
  }
  // The input's end is a line end for the whitespace before it: a CR stands for it.
  if (p != in + n) unit(*p, walk::kCR);
  return static_cast<size_t>(end_of_output - out);
}

QUORVANE_INLINE size_t decode_short_walk(const uint8_t* in, size_t n, uint8_t* out) {
  // Spaces and tabs are written as they come and taken back at a line end or the input's end:
  // for a short text, cheaper than holding the run back. The room has a byte for each input byte.
  uint8_t* end_of_output = out;
  uint8_t* kept = out;  // end_of_output less the spaces and tabs that may yet be dropped
  for (const uint8_t *p = in, *const end = in + n; p != end;) {
    const uint8_t b = *p++;
    switch (walk::kDecodeClasses.of[b]) {
      case walk::DecodeClass::kWhitespace: *end_of_output++ = b; continue;
      case walk::DecodeClass::kLineEnd:
        end_of_output = kept;
        *end_of_output++ = b;
        break;
      case walk::DecodeClass::kEqualsSign:
        if (p != end && *p == walk::kCR) {
          p += end - p >= 2 && p[1] == walk::kLF ? 2 : 1;
        } else if (p != end && *p == walk::kLF) {
          ++p;
        } else {
          // The escape takes the next two positions, those past the end counting 0.
          const uint8_t high = p != end ? escape_walk::kHexValues.of[*p++] : 0;
          const uint8_t low = p != end ? escape_walk::kHexValues.of[*p++] : 0;
          *end_of_output++ = static_cast<uint8_t>(high << 4 | low);
        }
        break;
      case walk::DecodeClass::kOther: *end_of_output++ = b; break;
    }
    kept = end_of_output;
  }
  return static_cast<size_t>(kept - out);
}

}  // namespace codecs::quoted_printable::scalar
