/*
 * Encodes and decodes Base64, quoted-printable and URL escapes a byte at a time through an Output
 * that counts each byte and stores it only when it has a buffer. The same walk can therefore run
 * first with null for the size and again for the bytes. Base64 encoding alone takes its count from
 * a formula, which has to agree with its loop. Nothing checks the room left, so the buffer must
 * hold the counted length.
 */
#include "reference/walks.h"

namespace reference {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Counts every byte, and stores it too when there is somewhere to store it.
struct Output {
  uint8_t* out;
  size_t length = 0;
  void put(uint8_t b) {
    if (out != nullptr) out[length] = b;
    ++length;
  }
  // Writes three bytes, high digit first: '=' with 0x3D gives "=3D".
  void put_escape(uint8_t lead, uint8_t b) {
    put(lead);
    put(kUpperHex[b >> 4]);
    put(kUpperHex[b & 15]);
  }
};

// -1 for bytes outside the alphabet.
int base64_value(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return b - 'A';
  if (b >= 'a' && b <= 'z') return b - 'a' + 26;
  if (b >= '0' && b <= '9') return b - '0' + 52;
  if (b == '+') return 62;
  if (b == '/') return 63;
  return -1;
}

// Non-digits count 0, as both decoders read malformed escapes.
uint8_t hex_value(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return 0;
}

// The byte an escape starting at in[i] stands for; digit positions past the end count 0.
uint8_t escaped_byte(const uint8_t* in, size_t n, size_t i) {
  // A cut-off escape still yields a byte: "%4" at the end of the input gives 0x40, and a lone "%"
  // gives 0.
  const uint8_t high = i + 1 < n ? hex_value(in[i + 1]) : 0;
  const uint8_t low = i + 2 < n ? hex_value(in[i + 2]) : 0;
  return static_cast<uint8_t>(high << 4 | low);
}

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

void put_soft_break(Output& o) {
  o.put('=');
  o.put(kCR);
  o.put(kLF);
}

}  // namespace

size_t base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  // Rounds down to whole groups of four characters: 78 becomes 76. Anything below 4, negatives
  // included, turns wrapping off.
  const int32_t width = lineWrap >= 4 ? lineWrap - lineWrap % 4 : 0;
  // The length follows from n and the width alone, as the encoder's own count does.
  if (out == nullptr) {
    // 57 bytes make 76 characters; at width 76 that is one full line, so the count is 78.
    const size_t characters = 4 * ((n + 2) / 3);
    return width > 0 ? characters + 2 * (characters / width) : characters;
  }
  Output o{out};
  size_t characters = 0;
  int32_t column = 0;
  const auto put_character = [&](uint8_t c) {
    o.put(c);
    ++characters;
    // The break goes out as soon as a line fills, even the last one, which is what the formula
    // above counts.
    if (width > 0 && ++column == width) {
      o.put(kCR);
      o.put(kLF);
      column = 0;
    }
  };
  uint32_t bits = 0;
  int bit_count = 0;
  for (size_t i = 0; i < n; ++i) {
    // Old bits run off the top of the word harmlessly, as only the low bit_count bits are still
    // wanted.
    bits = bits << 8 | in[i];
    bit_count += 8;
    while (bit_count >= 6) {
      bit_count -= 6;
      put_character(kBase64Alphabet[bits >> bit_count & 63]);
    }
  }
  // Pads the leftover bits with zeros on the right: "A" leaves 2 bits after its first character,
  // giving "QQ" and then "==".
  if (bit_count > 0) put_character(kBase64Alphabet[bits << (6 - bit_count) & 63]);
  while (characters % 4 != 0) put_character('=');
  return o.length;
}

size_t base64_decode(const uint8_t* in, size_t n, uint8_t* out) {
  Output o{out};
  uint32_t bits = 0;
  int bit_count = 0;
  // The first '=' ends the data, whatever follows it.
  for (size_t i = 0; i < n && in[i] != '='; ++i) {
    const int value = base64_value(in[i]);
    // Line breaks and other foreign bytes are skipped without disturbing the bits gathered so far.
    if (value < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      o.put(static_cast<uint8_t>(bits >> bit_count));
    }
  }
  // Fewer than 8 leftover bits are dropped, so "QQ" gives just "A".
  return o.length;
}

size_t quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  Output o{out};
  int column = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = in[i];
    const bool has_next = i + 1 < n;
    const uint8_t next = has_next ? in[i + 1] : 0;
    // Only a CR LF pair passes as a line end; a lone CR or LF is escaped below.
    if (b == kCR && next == kLF && has_next) {
      o.put(kCR);
      o.put(kLF);
      column = 0;
      i += 2;
      continue;
    }
    // A space or tab before a line end or the end of the input is escaped, because the decoder
    // drops it there: "a " becomes "a=20".
    const bool literal = (b >= 33 && b <= 126 && b != '=' && b != '.') ||
                         ((b == ' ' || b == '\t') && has_next && next != kCR && next != kLF);
    if (literal) {
      o.put(b);
      column += 1;
    } else {
      // An escape is never split: from column 67 it still fits and ends at 70, from 68 on it
      // starts a new line.
      if (column >= 68) {
        put_soft_break(o);
        column = 0;
      }
      o.put_escape('=', b);
      column += 3;
    }
    ++i;
    // Literals stop at column 75, so the '=' of the soft break is the 76th character. No break
    // follows the last byte.
    if (column >= 75 && i < n) {
      put_soft_break(o);
      column = 0;
    }
  }
  return o.length;
}

size_t quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  Output o{out};
  // Spaces and tabs wait in in[pending_start, i) until a line end drops them or another byte
  // writes them out.
  size_t pending_start = 0;
  size_t i = 0;
  const auto write_pending = [&] {
    for (size_t k = pending_start; k < i; ++k) o.put(in[k]);
  };
  while (i < n) {
    const uint8_t b = in[i];
    if (b == ' ' || b == '\t') {
      ++i;
      continue;
    }
    // Pending blanks are not written here, and moving pending_start below discards them.
    if (b == kCR || b == kLF) {
      o.put(b);
      ++i;
    } else if (b == '=') {
      write_pending();
      if (i + 1 < n && in[i + 1] == kCR) {
        // Takes "=" with CR LF, or with a lone CR, as a soft break that leaves nothing in the
        // output.
        i += i + 2 < n && in[i + 2] == kLF ? 3 : 2;
      } else if (i + 1 < n && in[i + 1] == kLF) {
        i += 2;
      } else {
        o.put(escaped_byte(in, n, i));
        // May step past n on a cut-off escape; the loop test then ends the walk.
        i += 3;
      }
    } else {
      write_pending();
      o.put(b);
      ++i;
    }
    pending_start = i;
  }
  // Blanks still pending at the end of the input are dropped too: "a  " gives "a".
  return o.length;
}

size_t url_encode(const uint8_t* in, size_t n, uint8_t* out) {
  Output o{out};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    // Everything else is escaped, so a space becomes "%20" and '+' becomes "%2B".
    const bool passes = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                        b == '-' || b == '_' || b == '.';
    if (passes) {
      o.put(b);
    } else {
      o.put_escape('%', b);
    }
  }
  return o.length;
}

size_t url_decode(const uint8_t* in, size_t n, uint8_t* out) {
  Output o{out};
  size_t i = 0;
  while (i < n) {
    if (in[i] == '%') {
      o.put(escaped_byte(in, n, i));
      // Three bytes are used up even when the digits are malformed: "%zz" gives a single 0 byte.
      i += 3;
    } else {
      // A '+' stays a '+'; it is not read as a space.
      o.put(in[i]);
      i += 1;
    }
  }
  return o.length;
}

}  // namespace reference
