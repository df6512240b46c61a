// The quoted-printable kernels of each instruction set, with the contracts of TextCodecKernels;
// each counts and writes exactly what the scalar functions of codecs/quoted_printable_scalar.h do.
// dispatch.cpp is their only caller outside the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codecs::x86 {

namespace ssse3 {
uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n);
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n);
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace ssse3

namespace avx2 {
uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n);
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n);
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace avx2

namespace avx512 {
uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n);
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out);
uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n);
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace avx512

}  // namespace codecs::x86
