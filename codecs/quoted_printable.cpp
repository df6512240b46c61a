#include "codecs/quoted_printable.h"

#include <algorithm>
#include <array>

namespace codecs::quoted_printable {
namespace {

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

// The sink lets counting and writing run the very same walk, so the size asked
// for up front can never drift from the bytes actually written.
class CountingSink {
 public:
  void put(uint8_t) { ++count_; }
  void put3(uint8_t, uint8_t, uint8_t) { count_ += 3; }
  void copy(const uint8_t*, size_t len) { count_ += len; }
  uint64_t count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

class WritingSink {
 public:
  explicit WritingSink(uint8_t* out) : out_(out) {}
  void put(uint8_t b) { *out_++ = b; }
  void put3(uint8_t a, uint8_t b, uint8_t c) {
    out_[0] = a;
    out_[1] = b;
    out_[2] = c;
    out_ += 3;
  }
  void copy(const uint8_t* from, size_t len) { out_ = std::copy(from, from + len, out_); }

 private:
  uint8_t* out_;
};

// ---- Encoder ----

enum class EncodeClass : uint8_t {
  kLiteral,     // always written as itself
  kWhitespace,  // space or tab: literal unless it ends a line or the input
  kCR,          // a hard break when an LF follows, otherwise escaped
  kEscape,      // always "=XX"; includes "=", "." and a lone LF
};

constexpr std::array<EncodeClass, 256> make_encode_classes() {
  std::array<EncodeClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    // "." is escaped along with "=": a line starting with a bare dot is
    // special to some mail transports.
    if (b >= 33 && b <= 126 && b != kEquals && b != '.') {
      classes[b] = EncodeClass::kLiteral;
    } else if (b == kSpace || b == kTab) {
      classes[b] = EncodeClass::kWhitespace;
    } else if (b == kCR) {
      classes[b] = EncodeClass::kCR;
    } else {
      classes[b] = EncodeClass::kEscape;
    }
  }
  return classes;
}
constexpr std::array<EncodeClass, 256> kEncodeClass = make_encode_classes();

constexpr char kUpperHex[] = "0123456789ABCDEF";

template <class Sink>
void soft_break(Sink& sink) {
  sink.put3(kEquals, kCR, kLF);
}

template <class Sink>
void encode_walk(const uint8_t* in, size_t n, Sink& sink) {
  int column = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = in[i++];
    const EncodeClass cls = kEncodeClass[b];
    if (cls == EncodeClass::kCR && i < n && in[i] == kLF) {
      // Only CR LF is a line break in the data; it is copied and needs no
      // soft break after it.
      ++i;
      sink.put(kCR);
      sink.put(kLF);
      column = 0;
      continue;
    }
    // Whitespace before a line end (even an escaped CR or LF) or at the end
    // of the input would be stripped by decoders, so it is escaped.
    const bool literal =
        cls == EncodeClass::kLiteral ||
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
}

// ---- Decoder ----

enum class DecodeClass : uint8_t {
  kWhitespace,  // held back: dropped at a line end or the input end
  kLineEnd,     // CR or LF, copied one by one
  kEquals,      // soft break or escape
  kOther,       // copied as itself
};

constexpr std::array<DecodeClass, 256> make_decode_classes() {
  std::array<DecodeClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b == kSpace || b == kTab) {
      classes[b] = DecodeClass::kWhitespace;
    } else if (b == kCR || b == kLF) {
      classes[b] = DecodeClass::kLineEnd;
    } else if (b == kEquals) {
      classes[b] = DecodeClass::kEquals;
    } else {
      classes[b] = DecodeClass::kOther;
    }
  }
  return classes;
}
constexpr std::array<DecodeClass, 256> kDecodeClass = make_decode_classes();

// Non-hex characters count 0: the decoder never rejects a malformed escape.
constexpr std::array<uint8_t, 256> make_hex_values() {
  std::array<uint8_t, 256> values{};
  for (int d = 0; d < 10; ++d) values['0' + d] = static_cast<uint8_t>(d);
  for (int d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<uint8_t>(10 + d);
    values['a' + d] = static_cast<uint8_t>(10 + d);
  }
  return values;
}
constexpr std::array<uint8_t, 256> kHexValue = make_hex_values();

template <class Sink>
void decode_walk(const uint8_t* in, size_t n, Sink& sink) {
  // Pending spaces and tabs are always the contiguous run in[run_start, i):
  // every other kind of byte either writes the run out or drops it.
  size_t run_start = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = in[i];
    switch (kDecodeClass[b]) {
      case DecodeClass::kWhitespace:
        ++i;
        continue;
      case DecodeClass::kLineEnd:
        // Trailing whitespace on a line is transport padding: drop it.
        sink.put(b);
        ++i;
        break;
      case DecodeClass::kEquals:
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
          const uint8_t high = i + 1 < n ? kHexValue[in[i + 1]] : 0;
          const uint8_t low = i + 2 < n ? kHexValue[in[i + 2]] : 0;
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
  // Whitespace at the end of the input is dropped like at a line end.
}

}  // namespace

uint64_t encoded_size(const uint8_t* in, size_t n) {
  CountingSink sink;
  encode_walk(in, n, sink);
  return sink.count();
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
  WritingSink sink(out);
  encode_walk(in, n, sink);
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
  CountingSink sink;
  decode_walk(in, n, sink);
  return sink.count();
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  WritingSink sink(out);
  decode_walk(in, n, sink);
}

}  // namespace codecs::quoted_printable
