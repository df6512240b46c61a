// Vector versions of the URL component codec. Each writes and counts exactly what the scalar
// functions of codecs/url_component.h do; they run only on CPUs that have their instruction set.
#pragma once
#include <cstddef>
#include <cstdint>

namespace codecs::url_component::ssse3 {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace codecs::url_component::ssse3

namespace codecs::url_component::avx2 {
uint64_t encoded_size(const uint8_t* in, size_t n);
void encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t decoded_size(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace codecs::url_component::avx2
