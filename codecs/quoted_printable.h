#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/short_writer.h"

// Quoted-printable text (7-bit transfer form): printable bytes stand for
// themselves, everything else becomes "=" and two hex digits, and lines are
// split by soft breaks ("=" CR LF) so that none exceeds 76 characters.
namespace codecs::quoted_printable {
// These four run the fastest kernel the CPU has.

// Exact number of bytes encode() writes for in[0, n). 64-bit so no count can wrap.
uint64_t encoded_size(const uint8_t* in, size_t n);
// Writes exactly encoded_size(in, n) bytes to out, nothing at or after that length.
void encode(const uint8_t* in, size_t n, uint8_t* out);

// Exact number of bytes decode() writes for in[0, n). Never more than n.
uint64_t decoded_size(const uint8_t* in, size_t n);
// Writes exactly decoded_size(in, n) bytes to out. Accepts any input: a
// malformed escape still yields one byte, so nothing is rejected.
void decode(const uint8_t* in, size_t n, uint8_t* out);

// Short inputs are written in one scalar pass without a count first. Below 24 input bytes no line
// reaches a soft break, so no encoding is longer than 3 bytes per input byte; the encoder stores
// four bytes at a time.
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

}  // namespace codecs::quoted_printable
