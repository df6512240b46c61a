#pragma once
#include <cstddef>
#include <cstdint>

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

// Inputs shorter than these are also written in one scalar pass without a count first, into a
// buffer of the room beside them, which the writer may use past the result: an encoding takes at
// most 3 bytes per input byte, stored four at a time, a decoding 1.
inline constexpr size_t kShortEncodeText = 24;
inline constexpr size_t kShortEncodedRoom = 3 * (kShortEncodeText - 1) + 3;
inline constexpr size_t kShortDecodeText = 32;
inline constexpr size_t kShortDecodedRoom = kShortDecodeText - 1;
// For n below kShortEncodeText: encodes as encode does, into kShortEncodedRoom bytes, and returns
// encoded_size(in, n).
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out);
// For n below kShortDecodeText: decodes as decode does, into kShortDecodedRoom bytes, and returns
// decoded_size(in, n).
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);

// Plain C++ without vector instructions: the definition of the format, and what every kernel is
// tested against.
namespace scalar {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace scalar
}  // namespace codecs::url_component
