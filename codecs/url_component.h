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

// The byte-at-a-time walks: the definition of the format, and what every kernel is tested against.
namespace scalar {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace scalar
}  // namespace codecs::url_component
