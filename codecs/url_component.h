#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/short_writer.h"

// Percent-encoding of URL components. Letters, digits, "-", "_" and "." pass
// through; every other byte becomes "%" and two upper-case hex digits. "+" has
// no special meaning either way, so a space is always "%20".
namespace codecs::url_component {
// These four run the fastest kernel the CPU has.
// Exact number of bytes encode() writes for in[0, n). 64-bit so no count can wrap.
uint64_t encoded_size(const uint8_t* in, size_t n);
// Writes exactly encoded_size(in, n) bytes to out, nothing at or after that length.
void encode(const uint8_t* in, size_t n, uint8_t* out);
// Exact number of bytes decode() writes for in[0, n).
uint64_t decoded_size(const uint8_t* in, size_t n);
// Writes exactly decoded_size(in, n) bytes to out. Never fails: a "%" always
// takes the next two positions, and a non-hex or missing digit counts 0.
void decode(const uint8_t* in, size_t n, uint8_t* out);

// Short inputs are written in one scalar pass without a count first: an encoding takes at most 3
// bytes per input byte, stored four at a time, a decoding 1.
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out);
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr ShortWriter kShortEncoder = {encode_short, 24, 3 * (24 - 1) + 3};
inline constexpr ShortWriter kShortDecoder = {decode_short, 32, 31};

// Plain C++ without vector instructions: the definition of the format, and what every kernel is
// tested against.
namespace scalar {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace scalar
}  // namespace codecs::url_component
