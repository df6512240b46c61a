// The quoted-printable kernels of each vector level, in namespace codecs::x86::quoted_printable::<level>,
// with the contracts of TextCodecKernels: each counts and writes exactly what the scalar walks of
// codecs/quoted_printable_scalar.h do, whose entry points `scalar` names, the table's scalar row.
// dispatch.cpp is their only caller outside the tests.
#pragma once

#include "codecs/quoted_printable_scalar.h"
#include "codecs/x86/cpu.h"
#include "codecs/x86/kernel_functions.h"

namespace codecs::x86::quoted_printable {

namespace scalar = codecs::quoted_printable::scalar;

#define QUORVANE_TEXT_CODEC_LEVEL(enumerator, level)           \
  namespace level {                                            \
  QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_DECLARATION, ) \
  }
QUORVANE_VECTOR_LEVELS(QUORVANE_TEXT_CODEC_LEVEL)
#undef QUORVANE_TEXT_CODEC_LEVEL

}  // namespace codecs::x86::quoted_printable
