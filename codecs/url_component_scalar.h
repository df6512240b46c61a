// URL component encoding byte at a time: the walks over a whole input that define the format.
// They are the reference the vector kernels (codecs/x86/) are tested against, the tails the kernels
// hand their last bytes to, and what the public functions run below the size where a kernel pays;
// inline, so that the public functions take them in without a call, while everything else calls
// the out-of-line entry points.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/always_inline.h"
#include "codecs/escape_walk.h"

namespace codecs::url_component::scalar {

// The entry points, out of line, and the one passes of the short writers (codecs/url_component.h
// gives their rooms).
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);

constexpr bool passes_through(unsigned b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
         b == '.';
}

// 1 for the 65 bytes written unchanged, 0 for the 191 that are escaped.
constexpr std::array<uint8_t, 256> kPassThrough = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = passes_through(b) ? 1 : 0;
  return table;
}();

using escape_walk::CountingSink;
using escape_walk::WritingSink;

// What encode writes for each byte, in memory order in the low bytes: the byte itself or its
// escape, and in the top byte its length. Stored as a whole word, so writing needs no branch on
// the kind of byte; the length lands past the piece, where the next piece or spare room takes it.
constexpr std::array<uint32_t, 256> kEncodedPiece = [] {
  std::array<uint32_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = passes_through(b) ? b | 1u << 24 : escape_walk::escape_piece('%', b) | 3u << 24;
  }
  return table;
}();

// The pass-through bytes are counted rather than the output, which could need 64 bits: there is
// at most one per input byte.
QUORVANE_INLINE uint64_t encoded_size_walk(const uint8_t* in, size_t n) {
  size_t passed = 0;
  for (size_t i = 0; i < n; ++i) passed += kPassThrough[in[i]];
  return 3 * uint64_t{n} - 2 * uint64_t{passed};
}

// Writes the pieces of in[0, n) as whole four-byte words, so it needs three bytes of room past
// its output, and returns the output's end.
QUORVANE_INLINE uint8_t* store_pieces(const uint8_t* in, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t piece = kEncodedPiece[in[i]];
    std::memcpy(out, &piece, 4);
    out += piece >> 24;
  }
  return out;
}

QUORVANE_INLINE void encode_walk(const uint8_t* in, size_t n, uint8_t* out) {
  // Each input byte writes at least one byte, so with four input bytes left the whole
  // four-byte word of the piece fits before the end of the output.
  size_t i = n > 3 ? n - 3 : 0;
  out = store_pieces(in, i, out);
  for (; i < n; ++i) {
    const uint32_t piece = kEncodedPiece[in[i]];
    out[0] = static_cast<uint8_t>(piece);
    if (piece >> 24 == 3) {
      out[1] = static_cast<uint8_t>(piece >> 8);
      out[2] = static_cast<uint8_t>(piece >> 16);
    }
    out += piece >> 24;
  }
}

// Bit 7 of the lowest byte of w that equals '%' (none when no byte does); the bits above it may
// be set falsely, so only the lowest one counts.
QUORVANE_INLINE uint32_t lowest_percent(uint32_t w) {
  const uint32_t x = w ^ 0x25252525u;
  return (x - 0x01010101u) & ~x & 0x80808080u;
}

// The sink is taken and returned by value so that the count or the output position stays in a
// register: through a reference, every byte stored would force it back to memory.
// Four bytes at a time up to the next "%" while kWordsLeft input bytes are left, which keeps an
// escape's digits inside the input. The word store stays inside the output: with 12 left inside
// one of the result's exact size, as at least four output bytes remain; with 6 inside one of a
// byte for each input byte, as the output never runs ahead of the input.
template <size_t kWordsLeft = 12, class Sink>
QUORVANE_INLINE Sink decode_walk(const uint8_t* in, size_t n, Sink sink) {
  static_assert(kWordsLeft >= 6);
  size_t i = 0;
  while (n - i >= kWordsLeft) {
    uint32_t word;
    std::memcpy(&word, in + i, 4);
    if constexpr (Sink::kWrites) std::memcpy(sink.out, &word, 4);
    const uint32_t percent = lowest_percent(word);
    if (percent == 0) {
      sink.skip(4);
      i += 4;
      continue;
    }
    const unsigned before = static_cast<unsigned>(__builtin_ctz(percent)) / 8;
    if constexpr (Sink::kWrites) {
      sink.out[before] = escape_walk::escaped_byte(in[i + before + 1], in[i + before + 2]);
    }
    sink.skip(before + 1);
    i += before + 3;
    // Escapes that follow one another are taken one by one: the next position then follows
    // by a predicted branch rather than by the search's latency.
    while (n - i >= kWordsLeft && in[i] == '%') {
      sink.put(escape_walk::escaped_byte(in[i + 1], in[i + 2]));
      i += 3;
    }
  }
  // While a whole escape fits before the end, both digit positions can be
  // read without a bounds check.
  while (n - i > 2) {
    if (in[i] == '%') {
      sink.put(escape_walk::escaped_byte(in[i + 1], in[i + 2]));
      i += 3;
    } else {
      sink.put(in[i]);
      i += 1;
    }
  }
  // In the last two bytes an escape is truncated: the missing positions
  // count 0 and are never read, and the escape ends the walk.
  for (; i < n; ++i) {
    if (in[i] == '%') {
      sink.put(i + 1 < n ? static_cast<uint8_t>(escape_walk::kHexValues.of[in[i + 1]] << 4) : 0);
      return sink;
    }
    sink.put(in[i]);
  }
  return sink;
}

// 0x80 in exactly the bytes of w that are "%".
QUORVANE_INLINE uint32_t percents(uint32_t w) {
  const uint32_t x = w ^ 0x25252525u;
  return ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u;
}

// When no "%" lies within the two positions after another, which encoders never write, every
// "%" starts an escape and the count follows from the number of them, found a word at a time
// without a branch. Otherwise the walk counts. A decoded count never exceeds the input's length.
QUORVANE_INLINE uint64_t decoded_size_walk(const uint8_t* in, size_t n) {
  size_t markers = 0;
  uint32_t close = 0;     // bit j: a "%" with another one or two positions after it
  uint32_t previous = 0;  // the "%" of the word before, one bit per position
  size_t i = 0;
  // Bit 0 of each byte of `found` marks a "%"; the compression takes them to bits 28 to 31.
  const auto compressed = [](uint32_t found) { return found * 0x10204080u >> 28; };
  const auto take = [&](uint32_t word) {
    const uint32_t found = percents(word) >> 7;
    markers += found * 0x01010101u >> 24;
    const uint32_t here = compressed(found);
    const uint32_t window = previous | here << 4;
    close |= window & (window >> 1 | window >> 2);
    previous = here;
  };
  // Two words a step, which share the sum and the test for close markers.
  for (; n - i >= 8; i += 8) {
    uint32_t words[2];
    std::memcpy(words, in + i, 8);
    const uint32_t found[2] = {percents(words[0]) >> 7, percents(words[1]) >> 7};
    markers += (found[0] + found[1]) * 0x01010101u >> 24;
    const uint32_t high = compressed(found[1]);
    const uint32_t window = previous | compressed(found[0]) << 4 | high << 8;
    close |= window & (window >> 1 | window >> 2);
    previous = high;
  }
  if (n - i >= 4) {
    uint32_t word;
    std::memcpy(&word, in + i, 4);
    take(word);
    i += 4;
  }
  // The last bytes as a word filled up with bytes that are no "%".
  uint32_t last = 0;
  for (size_t k = 0; k < n - i; ++k) last |= uint32_t{in[i + k]} << (8 * k);
  take(last);
  if (close != 0) return decode_walk(in, n, CountingSink<size_t>{}).count;
  // An escape that starts in the last two positions lacks the digits past the end.
  const size_t cut = n >= 1 && in[n - 1] == '%' ? 2 : n >= 2 && in[n - 2] == '%' ? 1 : 0;
  return n - (2 * markers - cut);
}

}  // namespace codecs::url_component::scalar
