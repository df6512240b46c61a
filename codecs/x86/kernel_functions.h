// The functions of each codec's kernel table, written once: dispatch.h makes the tables' members
// from these lists, x86/<codec>/kernels.h each level's declarations and dispatch.cpp the rows.
#pragma once

#include <cstddef>
#include <cstdint>

// The functions of a codec's table, each as X(prefix, result, name, parameters). `prefix` passes
// through, so that one list makes the table's members, the declarations of each level's kernels
// and the rows of the table.
#define QUORVANE_BASE64_FUNCTIONS(X, prefix)                                             \
  X(prefix, void, encode, (const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out)) \
  X(prefix, uint64_t, alphabet_characters, (const uint8_t* in, size_t n))                \
  X(prefix, void, decode, (const uint8_t* in, size_t n, uint8_t* out))                   \
  X(prefix, size_t, decode_short, (const uint8_t* in, size_t n, uint8_t* out))
#define QUORVANE_TEXT_CODEC_FUNCTIONS(X, prefix)                               \
  X(prefix, uint64_t, encoded_size, (const uint8_t* in, size_t n))             \
  X(prefix, void, encode, (const uint8_t* in, size_t n, uint8_t* out))         \
  X(prefix, uint64_t, decoded_size, (const uint8_t* in, size_t n))             \
  X(prefix, void, decode, (const uint8_t* in, size_t n, uint8_t* out))         \
  X(prefix, size_t, encode_short, (const uint8_t* in, size_t n, uint8_t* out)) \
  X(prefix, size_t, decode_short, (const uint8_t* in, size_t n, uint8_t* out))

#define QUORVANE_KERNEL_POINTER(prefix, result, name, parameters) result(*name) parameters;
#define QUORVANE_KERNEL_MINIMUM(prefix, result, name, parameters) size_t name;
#define QUORVANE_KERNEL_DECLARATION(prefix, result, name, parameters) result name parameters;
