// Base64 over the standard alphabet, padded with "=", with optional CR LF line breaks; the decoder
// is tolerant: it skips foreign bytes, ends at the first "=" and decodes a short last group.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codecs::base64 {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Reverse-table entry of every byte outside the alphabet, "=" included.
inline constexpr uint8_t kNotAlphabet = 255;

// Characters per line for a requested width: the width rounded down to a multiple of 4; 0 (no
// breaks) for anything below 4.
int32_t line_width(int32_t lineWrap);

// Exact length of the encoding of n bytes: 4 characters per started group of 3, plus CR LF after
// every full line. 64-bit so that no input length can wrap it.
uint64_t encoded_size(size_t n, int32_t lineWrap);
// Writes exactly encoded_size(n, lineWrap) bytes to out.
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);

// Exact length of the decoding: 3/4 of the alphabet characters before the first "=" (or the end).
uint64_t decoded_size(const uint8_t* in, size_t n);
// Writes exactly decoded_size(in, n) bytes to out.
void decode(const uint8_t* in, size_t n, uint8_t* out);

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

// The reverse table (the 6-bit value of each alphabet byte, kNotAlphabet for the others), or null
// until the first decoding call has built it; it is never written again.
const uint8_t* built_decode_table();

}  // namespace codecs::base64
