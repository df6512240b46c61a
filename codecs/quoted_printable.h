#pragma once
#include <cstddef>
#include <cstdint>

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

// Inputs shorter than these are also written in one scalar pass without a count first, into a
// buffer of the room beside them, which the writer may use past the result. Below 24 input bytes
// no line reaches a soft break, so no encoding is longer than 3 bytes per input byte; the encoder
// stores four bytes at a time.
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

}  // namespace codecs::quoted_printable
