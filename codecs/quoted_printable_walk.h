// The quoted-printable walks, one unit at a time. The scalar codec runs them over the whole
// input; the vector kernels copy long runs of plain bytes themselves and hand every other byte
// to these same units, so both keep the column and the pending whitespace the same way.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/always_inline.h"
#include "codecs/escape_walk.h"

namespace codecs::quoted_printable::walk {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEquals = 61;

// An escape starts a new line once the line holds this many characters, so
// that "=XX" never ends past column 70.
constexpr int kEscapeBreakColumn = 68;
// Any unit that brings the line to this many characters is followed by a soft
// break (if input remains); with the "=" the line is then 76 characters.
constexpr int kUnitBreakColumn = 75;

using escape_walk::CountingSink;
using escape_walk::kUpperHex;
using escape_walk::WritingSink;

// ---- Encoder ----

enum class EncodeClass : uint8_t {
  kLiteral,         // always written as itself
  kWhitespace,      // space or tab: literal unless it ends a line or the input
  kCarriageReturn,  // a hard break when an LF follows, otherwise escaped
  kEscape,          // always "=XX"; includes "=", "." and a lone LF
};

// Raw arrays in a struct rather than std::array: GCC does not inline std::array's accessors
// into functions with a target attribute.
struct EncodeClasses {
  EncodeClass of[256];
};
constexpr EncodeClasses kEncodeClasses = [] {
  EncodeClasses classes{};
  for (int b = 0; b < 256; ++b) {
    // "." is escaped along with "=": a line starting with a bare dot is
    // special to some mail transports.
    if (b >= 33 && b <= 126 && b != kEquals && b != '.') {
      classes.of[b] = EncodeClass::kLiteral;
    } else if (b == kSpace || b == kTab) {
      classes.of[b] = EncodeClass::kWhitespace;
    } else if (b == kCR) {
      classes.of[b] = EncodeClass::kCarriageReturn;
    } else {
      classes.of[b] = EncodeClass::kEscape;
    }
  }
  return classes;
}();

// "=XX" for every byte in the low three bytes, so that an escape is one four-byte store.
struct EscapePieces {
  uint32_t of[256];
};
constexpr EscapePieces kEscapePieces = [] {
  EscapePieces pieces{};
  for (unsigned b = 0; b < 256; ++b) pieces.of[b] = escape_walk::escape_piece(kEquals, b);
  return pieces;
}();

template <class Sink>
QUORVANE_INLINE void soft_break(Sink& sink) {
  sink.put3(kEquals, kCR, kLF);
}

// Encodes the unit at in[i]: one byte, or a CR LF pair. `column` is the length of the output
// line so far; it is below kUnitBreakColumn between units.
template <class Sink>
QUORVANE_INLINE void encode_unit(const uint8_t* in, size_t n, size_t& i, int& column, Sink& sink) {
  const uint8_t b = in[i++];
  const EncodeClass cls = kEncodeClasses.of[b];
  if (cls == EncodeClass::kCarriageReturn && i < n && in[i] == kLF) {
    // Only CR LF is a line break in the data; it is copied and needs no
    // soft break after it.
    ++i;
    sink.put(kCR);
    sink.put(kLF);
    column = 0;
    return;
  }
  // Whitespace before a line end (even an escaped CR or LF) or at the end
  // of the input would be stripped by decoders, so it is escaped.
  const bool literal = cls == EncodeClass::kLiteral ||
                       (cls == EncodeClass::kWhitespace && i < n && in[i] != kCR && in[i] != kLF);
  if (literal) {
    sink.put(b);
    ++column;
  } else {
    if (column >= kEscapeBreakColumn) {
      soft_break(sink);
      column = 0;
    }
    sink.put3(kEquals, kUpperHex[b >> 4], kUpperHex[b & 15]);
    column += 3;
  }
  if (column >= kUnitBreakColumn && i < n) {
    soft_break(sink);
    column = 0;
  }
}

// Encodes in[i, n), the line holding `column` characters so far.
template <class Sink>
QUORVANE_INLINE void encode_walk(const uint8_t* in, size_t n, size_t i, int column, Sink& sink) {
  while (i < n) encode_unit(in, n, i, column, sink);
}

// ---- Decoder ----

enum class DecodeClass : uint8_t {
  kWhitespace,  // held back: dropped at a line end or the input end
  kLineEnd,     // CR or LF, copied one by one
  kEqualsSign,  // soft break or escape
  kOther,       // copied as itself
};

struct DecodeClasses {
  DecodeClass of[256];
};
constexpr DecodeClasses kDecodeClasses = [] {
  DecodeClasses classes{};
  for (int b = 0; b < 256; ++b) {
    if (b == kSpace || b == kTab) {
      classes.of[b] = DecodeClass::kWhitespace;
    } else if (b == kCR || b == kLF) {
      classes.of[b] = DecodeClass::kLineEnd;
    } else if (b == kEquals) {
      classes.of[b] = DecodeClass::kEqualsSign;
    } else {
      classes.of[b] = DecodeClass::kOther;
    }
  }
  return classes;
}();

// Decodes the byte at in[i] and whatever it takes with it. Pending spaces and tabs are always
// the contiguous run in[run_start, i): every other kind of byte either writes the run out or
// drops it.
template <class Sink>
QUORVANE_INLINE void decode_unit(const uint8_t* in, size_t n, size_t& i, size_t& run_start, Sink& sink) {
  const uint8_t b = in[i];
  switch (kDecodeClasses.of[b]) {
    case DecodeClass::kWhitespace: ++i; return;
    case DecodeClass::kLineEnd:
      // Trailing whitespace on a line is transport padding: drop it.
      sink.put(b);
      ++i;
      break;
    case DecodeClass::kEqualsSign:
      // Whitespace before "=" is kept, even before a soft break.
      sink.copy(in + run_start, i - run_start);
      if (i + 1 < n && in[i + 1] == kCR) {
        // "=" CR LF, or "=" CR alone; the byte after a lone CR is read
        // normally.
        i += (i + 2 < n && in[i + 2] == kLF) ? 3 : 2;
      } else if (i + 1 < n && in[i + 1] == kLF) {
        i += 2;
      } else {
        // Positions past the end count 0 and are never read; the escape
        // consumes three positions whatever they hold.
        const uint8_t high = i + 1 < n ? escape_walk::kHexValues.of[in[i + 1]] : 0;
        const uint8_t low = i + 2 < n ? escape_walk::kHexValues.of[in[i + 2]] : 0;
        sink.put(static_cast<uint8_t>(high << 4 | low));
        i += 3;
      }
      break;
    case DecodeClass::kOther:
      sink.copy(in + run_start, i - run_start);
      sink.put(b);
      ++i;
      break;
  }
  run_start = i;
}

// Decodes in[i, n), the whitespace in[run_start, i) still pending.
template <class Sink>
QUORVANE_INLINE void decode_walk(const uint8_t* in, size_t n, size_t i, size_t run_start, Sink& sink) {
  while (i < n) decode_unit(in, n, i, run_start, sink);
  // Whitespace at the end of the input is dropped like at a line end.
}

// ---- Entry points ----

// Below this many input bytes every encoded count fits 32 bits: a unit writes at most three
// bytes and a line of 76 characters holds at least 24 of them.
constexpr size_t kEncodedCount32Limit = size_t{1} << 30;

// The four entry points of a level, from its walks over a whole input, `Walks::encode(in, n,
// sink)` and `Walks::decode(in, n, sink)`, which count or write as the sink does. The encoded
// count is 32-bit wherever it fits: a 64-bit one takes two registers and a carry on every step of
// a 32-bit build. A decoded count never exceeds the input's length.
template <class Walks>
struct Entries {
  QUORVANE_INLINE static uint64_t encoded_size(const uint8_t* in, size_t n) {
    if (n < kEncodedCount32Limit) {
      CountingSink<uint32_t> sink;
      Walks::encode(in, n, sink);
      return sink.count;
    }
    CountingSink<uint64_t> sink;
    Walks::encode(in, n, sink);
    return sink.count;
  }
  QUORVANE_INLINE static void encode(const uint8_t* in, size_t n, uint8_t* out) {
    WritingSink sink{out};
    Walks::encode(in, n, sink);
  }
  QUORVANE_INLINE static uint64_t decoded_size(const uint8_t* in, size_t n) {
    CountingSink<size_t> sink;
    Walks::decode(in, n, sink);
    return sink.count;
  }
  QUORVANE_INLINE static void decode(const uint8_t* in, size_t n, uint8_t* out) {
    WritingSink sink{out};
    Walks::decode(in, n, sink);
  }
};

}  // namespace codecs::quoted_printable::walk
