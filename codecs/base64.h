// Base64 over the standard alphabet, padded with "=", with optional CR LF line breaks; the decoder
// is tolerant: it skips foreign bytes, ends at the first "=" and decodes a short last group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/short_writer.h"

namespace codecs::base64 {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters per line for a requested width: the width rounded down to a multiple of 4; 0 (no
// breaks) for anything below 4.
inline int32_t line_width(int32_t lineWrap) {
  const int32_t width = lineWrap & ~3;
  return width > 0 ? width : 0;
}

// Exact length of the encoding of n bytes: 4 characters per started group of 3, plus CR LF after
// every full line. 64-bit so that no input length can wrap it; the groups themselves fit 32 bits,
// so the only division is a 32-bit one, and there is none while the text fits on one line.
inline uint64_t encoded_size(size_t n, int32_t lineWrap) {
  const size_t groups = n / 3 + (n % 3 != 0);
  const size_t groups_per_line = static_cast<size_t>(line_width(lineWrap)) / 4;
  const size_t breaks = groups_per_line > 0 && groups >= groups_per_line ? groups / groups_per_line : 0;
  return 4 * uint64_t{groups} + 2 * uint64_t{breaks};
}
// Writes exactly encoded_size(n, lineWrap) bytes to out.
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);

// Exact length of the decoding: 3/4 of the alphabet characters before the first "=" (or the end).
uint64_t decoded_size(const uint8_t* in, size_t n);
// Writes exactly decoded_size(in, n) bytes to out.
void decode(const uint8_t* in, size_t n, uint8_t* out);

// Inputs shorter than this are decoded by the scalar code alone, and in one pass without a count
// first, into 3 bytes per 4 input bytes.
inline constexpr size_t kShortText = 32;
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr ShortWriter kShortDecoder = {decode_short, kShortText, 3 * (kShortText - 1) / 4};

// The byte-at-a-time definitions of encode, decode and the count behind decoded_size: the
// reference the vector kernels (codecs/x86/) are tested against, and what runs below the size
// where a kernel pays.
namespace scalar {
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
// Alphabet bytes before the first "=" (or the end).
uint64_t alphabet_characters(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
// For kernels that meet a group split by foreign bytes: decodes the next four alphabet characters
// of [in, in + n) into 3 bytes and returns how many input bytes they took, or returns 0, writing
// nothing, when the text ends ("=" or n) before four.
size_t decode_split_group(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace scalar

}  // namespace codecs::base64
