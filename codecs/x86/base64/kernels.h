// The Base64 kernels of each vector level, in namespace codecs::x86::base64::<level>, with the
// contracts of Base64Kernels; `scalar` names the scalar walks' entry points, the table's scalar
// row. dispatch.cpp is their only caller outside the tests.
#pragma once

#include "codecs/base64_scalar.h"
#include "codecs/x86/cpu.h"
#include "codecs/x86/kernel_functions.h"

namespace codecs::x86::base64 {

namespace scalar = codecs::base64::scalar;

#define QUORVANE_BASE64_LEVEL(enumerator, level)           \
  namespace level {                                        \
  QUORVANE_BASE64_FUNCTIONS(QUORVANE_KERNEL_DECLARATION, ) \
  }
QUORVANE_VECTOR_LEVELS(QUORVANE_BASE64_LEVEL)
#undef QUORVANE_BASE64_LEVEL

}  // namespace codecs::x86::base64
