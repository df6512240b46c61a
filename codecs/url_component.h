#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/short_writer.h"
#include "codecs/url_component_scalar.h"  // the scalar walks, namespace scalar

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

// Short inputs are written in one scalar pass without a count first, into a buffer on the stack.
// An encoding takes at most 3 bytes per input byte, all escapes, stored four at a time, the last
// store reaching a byte past the result; a decoding is never longer than its input.
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr size_t kShortEncodeBelow = 24;
inline constexpr size_t kShortEncodeRoom = 72;
static_assert(kShortEncodeRoom >= 3 * (kShortEncodeBelow - 1) + 1);
inline constexpr ShortWriter kShortEncoder = {encode_short, kShortEncodeBelow, kShortEncodeRoom};
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr size_t kShortDecodeBelow = 56;
inline constexpr size_t kShortDecodeRoom = 55;
static_assert(kShortDecodeRoom >= kShortDecodeBelow - 1);
inline constexpr ShortWriter kShortDecoder = {decode_short, kShortDecodeBelow, kShortDecodeRoom};
}  // namespace codecs::url_component
