// Base64 over the standard alphabet, padded with "=", with optional CR LF line breaks; the decoder
// is tolerant: it skips foreign bytes, ends at the first "=" and decodes a short last group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/base64_scalar.h"  // the alphabet, the line width and the scalar walks
#include "codecs/short_writer.h"

namespace codecs::base64 {

// encoded_size(n, lineWrap), the exact length of the encoding, is in codecs/base64_scalar.h.
// Writes exactly encoded_size(n, lineWrap) bytes to out.
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);

// Exact length of the decoding: 3/4 of the alphabet characters before the first "=" (or the end).
uint64_t decoded_size(const uint8_t* in, size_t n);
// Writes exactly decoded_size(in, n) bytes to out.
void decode(const uint8_t* in, size_t n, uint8_t* out);

// Inputs shorter than this are decoded in one pass without a count first, into a buffer that
// holds what the longest of them, alphabet characters only, decodes to, and the 16 bytes more that
// the vector steps store past their groups.
inline constexpr size_t kShortText = 320;
inline constexpr size_t kShortDecodeRoom = 3 * kShortText / 4 + 16;
static_assert(kShortText % 4 == 0);
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
inline constexpr ShortWriter kShortDecoder = {decode_short, kShortText, kShortDecodeRoom};

}  // namespace codecs::base64
