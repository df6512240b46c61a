// The Base64 kernels of each instruction set, with the contracts of Base64Kernels; dispatch.cpp
// is their only caller outside the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codecs::x86 {

namespace ssse3 {
void base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
uint64_t base64_alphabet_characters(const uint8_t* in, size_t n);
void base64_decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace ssse3

namespace avx2 {
void base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
uint64_t base64_alphabet_characters(const uint8_t* in, size_t n);
void base64_decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace avx2

namespace avx512 {
void base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
uint64_t base64_alphabet_characters(const uint8_t* in, size_t n);
void base64_decode(const uint8_t* in, size_t n, uint8_t* out);
}  // namespace avx512

}  // namespace codecs::x86
