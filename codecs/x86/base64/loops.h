// The Base64 kernel loops, shared by every instruction set. `Block` supplies the vector steps:
//
//   kChars, kBytes          characters and bytes of one full step (kBytes = kChars / 4 * 3)
//   kEncodeReads            input bytes encode() reads (it uses kBytes of them)
//   encode(in, out)         encodes kBytes, writes kChars characters
//   encode16(in, out)       encodes 12 bytes, writes 16 characters, reads 16 bytes
//   decode_clean(in, end, out)  decodes the full steps from `in` that hold alphabet characters
//                           only, as far as it pays; advances `in` and `out` past them
//   decode(in, out)         classifies kChars characters and writes the bytes of the whole
//                           groups before the first byte outside the alphabet: all kBytes when
//                           there is none
//   count(in, end)          alphabet bytes in the full steps from `in` up to the first (pair
//                           of) steps that holds "=" or would pass `end`; advances `in` to it
//
// The loops are always inlined and the entry points flattened (target.h), so loops and steps
// become code compiled for that set. Whatever the vectors leave is handed to the scalar reference
// at a point where its state is empty: a line start for encode, a group start for decode. The
// scalar tail runs on every decoding call, which thus builds the reverse table as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/base64.h"

namespace codecs::x86::base64_loops {

// The decode() step's finding: one bit per character, character 0 in bit 0.
struct Classes {
  uint32_t alphabet;
  uint32_t pad;
};

// Whole lines of `width` characters with their CR LF, while one more follows. A line is full
// steps and one last step that may write up to 12 characters past the line's end, which the CR LF
// and the next line overwrite.
template <class Block>
[[gnu::always_inline]] inline void encode_lines(const uint8_t*& in, size_t& n, size_t width, uint8_t*& out) {
  const size_t line_bytes = width / 4 * 3;
  const size_t full_steps = width / Block::kChars;
  const size_t last_chars = width % Block::kChars;
  for (; n >= line_bytes + Block::kEncodeReads; n -= line_bytes, in += line_bytes, out += width + 2) {
    for (size_t step = 0; step < full_steps; ++step) {
      Block::encode(in + step * Block::kBytes, out + step * Block::kChars);
    }
    const uint8_t* last_in = in + full_steps * Block::kBytes;
    uint8_t* last_out = out + full_steps * Block::kChars;
    if (last_chars > 16) {
      Block::encode(last_in, last_out);
    } else if (last_chars > 0) {
      Block::encode16(last_in, last_out);
    }
    out[width] = '\r';
    out[width + 1] = '\n';
  }
}

template <class Block>
[[gnu::always_inline]] inline
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const size_t width = static_cast<size_t>(base64::line_width(lineWrap));
  if (width == 0) {
    for (; n >= Block::kEncodeReads; n -= Block::kBytes, in += Block::kBytes, out += Block::kChars) {
      Block::encode(in, out);
    }
    for (; n >= 16; n -= 12, in += 12, out += 16) Block::encode16(in, out);
  } else if (width == 76) {  // MIME's width and the host's default: its own loop, the width a constant
    encode_lines<Block>(in, n, 76, out);
  } else if (width == 64) {
    encode_lines<Block>(in, n, 64, out);
  } else {
    encode_lines<Block>(in, n, width, out);
  }
  base64::scalar::encode(in, n, lineWrap, out);
}

template <class Block>
[[gnu::always_inline]] inline
uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  const uint8_t* end = in + n;
  const uint64_t counted = Block::count(in, end);
  return counted + base64::scalar::alphabet_characters(in, static_cast<size_t>(end - in));
}

template <class Block>
[[gnu::always_inline]] inline
void decode(const uint8_t* in, size_t n, uint8_t* out) {
  constexpr uint32_t kAllAlphabet = Block::kChars == 32 ? ~uint32_t{0} : (uint32_t{1} << Block::kChars) - 1;
  const uint8_t* end = in + n;
  while (static_cast<size_t>(end - in) >= Block::kChars) {
    Block::decode_clean(in, end, out);
    if (static_cast<size_t>(end - in) < Block::kChars) break;
    const Classes classes = Block::decode(in, out);
    if (classes.alphabet == kAllAlphabet) {
      in += Block::kChars;
      out += Block::kBytes;
      continue;
    }
    if (classes.pad != 0) {
      // The text ends at the first "="; the scalar walk writes the step's bytes again, the same.
      end = in + __builtin_ctz(classes.pad);
      break;
    }
    // The whole groups before the first foreign byte are written.
    const unsigned first_foreign = __builtin_ctz(~classes.alphabet);
    const unsigned whole = first_foreign & ~3u;
    in += whole;
    out += whole / 4 * 3;
    if (whole == first_foreign) {
      // A group boundary, as at the CR LF between the lines of a wrapped text: skip the foreign
      // run up to the next alphabet character of this step.
      const uint32_t after = classes.alphabet >> first_foreign;
      in += after != 0 ? __builtin_ctz(after) : Block::kChars - first_foreign;
      continue;
    }
    // Foreign bytes split this group: it is stepped over byte by byte.
    const size_t taken = base64::scalar::decode_split_group(in, static_cast<size_t>(end - in), out);
    if (taken == 0) break;
    in += taken;
    out += 3;
  }
  base64::scalar::decode(in, static_cast<size_t>(end - in), out);
}

}  // namespace codecs::x86::base64_loops
