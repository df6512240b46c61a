// The one place that chooses among the vector kernels.
//
// Each codec has a table of function pointers (Base64Kernels below) with one constant instance
// per SimdLevel, listed in dispatch.cpp. `<codec>_kernels()` picks the instance for
// process_level() on its first call and keeps the pointer in a relaxed atomic: every thread that
// races the first call stores the same pointer to constant data, so no lock and no guard is needed.
// `<codec>_kernels(level)` gives the table of one level, for tests and benchmarks.
//
// To add a codec: declare its table struct and the two functions here, give dispatch.cpp one
// instance per level and a slot, and have the two functions call chosen() and by_level(). Kernels
// live in codecs/x86/<codec>/<level>.cpp (avx512_encode.cpp and avx512_decode.cpp at the avx512
// level); the public codec functions call through the table only above the size where a kernel
// pays and run the scalar reference below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/x86/cpu.h"

namespace codecs::x86 {

// Same contracts as the codecs::base64 functions of the same names; alphabet_characters is the
// count decoded_size scales (alphabet bytes before the first "=").
struct Base64Kernels {
  void (*encode)(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
  uint64_t (*alphabet_characters)(const uint8_t* in, size_t n);
  void (*decode)(const uint8_t* in, size_t n, uint8_t* out);
};

const Base64Kernels& base64_kernels();
const Base64Kernels& base64_kernels(SimdLevel level);

// Same contracts as the functions of the same names in codecs::quoted_printable and
// codecs::url_component, whose tables share this shape.
struct TextCodecKernels {
  uint64_t (*encoded_size)(const uint8_t* in, size_t n);
  void (*encode)(const uint8_t* in, size_t n, uint8_t* out);
  uint64_t (*decoded_size)(const uint8_t* in, size_t n);
  void (*decode)(const uint8_t* in, size_t n, uint8_t* out);
};

const TextCodecKernels& quoted_printable_kernels();
const TextCodecKernels& quoted_printable_kernels(SimdLevel level);

const TextCodecKernels& url_component_kernels();
const TextCodecKernels& url_component_kernels(SimdLevel level);

}  // namespace codecs::x86
