// Vector versions of the quoted-printable codec. Each writes and counts exactly what the scalar
// functions of codecs/quoted_printable.h do; they run only on CPUs that have their instruction set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace codecs::quoted_printable::ssse3 {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace codecs::quoted_printable::ssse3

namespace codecs::quoted_printable::avx2 {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace codecs::quoted_printable::avx2
