#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/quoted_printable_scalar.h"  // the scalar walks, namespace scalar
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

// Short inputs are written in one pass without a count first, into a buffer on the stack. Below
// kShortEncodeWalkBelow input bytes the scalar walk writes them: no line reaches a soft break, so
// no encoding is longer than 3 bytes per input byte, all escapes, and the walk stores each unit as
// four bytes, the last one reaching a byte past the result. From there the chosen level's short
// encoder writes them (x86/dispatch.h): escapes with a soft break at most every 24 units, and
// 16-byte stores reaching up to 16 bytes past the result.
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr size_t kShortEncodeWalkBelow = 16;
inline constexpr size_t kShortEncodeBelow = 65;
inline constexpr size_t kShortEncodeRoom =
    3 * (kShortEncodeBelow - 1) + 3 * ((kShortEncodeBelow - 1) / 24 + 1) + 16;
static_assert(3 * (kShortEncodeWalkBelow - 2) < walk::kEscapeBreakColumn &&
              3 * (kShortEncodeWalkBelow - 1) < walk::kUnitBreakColumn);
static_assert(kShortEncodeRoom >= 3 * (kShortEncodeWalkBelow - 1) + 1);
inline constexpr ShortWriter kShortEncoder = {encode_short, kShortEncodeBelow, kShortEncodeRoom};
// A decoding is never longer than its input. Below kShortDecodeWalkBelow bytes the scalar walk
// writes it, from there the chosen level's short decoder, which may store 32 bytes past it.
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr size_t kShortDecodeWalkBelow = 32;
inline constexpr size_t kShortDecodeBelow = 257;
inline constexpr size_t kShortDecodeRoom = kShortDecodeBelow - 1 + 32;
inline constexpr ShortWriter kShortDecoder = {decode_short, kShortDecodeBelow, kShortDecodeRoom};

}  // namespace codecs::quoted_printable
