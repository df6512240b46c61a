// The layout of regular Base64 lines that the AVX2 and AVX-512 decoders take in turns: kLines
// lines of kWidth characters, each ended by CR LF, as encoders write them, filling whole steps of
// kStep characters. Where each step of a turn starts and where a line end falls in it are
// constants, so no step's loads wait for the classification of another, as they would if the
// CR LF were found. A step that holds a line end takes the characters after its CR LF from a
// second load two bytes on: lines of a step or more end at most once in one. The last step of a
// turn ends with its last line, so a turn reads its own bytes only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/always_inline.h"

namespace codecs::x86::base64::lines {

template <size_t kWidth, size_t kLines, size_t kStep>
struct TurnLayout {
  static_assert(kWidth >= kStep && kWidth * kLines % kStep == 0);
  static constexpr size_t kSteps = kWidth * kLines / kStep;
  static constexpr size_t kBytes = kLines * (kWidth + 2);

  // Where character c of the turn is.
  static constexpr size_t offset(size_t c) { return c + 2 * (c / kWidth); }
};

QUORVANE_INLINE bool is_cr_lf(const uint8_t* at) {
  uint16_t pair;
  __builtin_memcpy(&pair, at, 2);
  return pair == ('\r' | '\n' << 8);
}

}  // namespace codecs::x86::base64::lines
