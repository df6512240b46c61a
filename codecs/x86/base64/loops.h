// The Base64 kernel loops, shared by every instruction set. `Block` supplies the vector steps:
//
//   kChars, kBytes          characters and bytes of one full step (kBytes = kChars / 4 * 3)
//   kEncodeReads            input bytes encode() reads from `in` on (it uses kBytes of them)
//   kEncodeReadsBefore      bytes before `in` that encode() reads too; the first step of a text
//                           is taken by encode_first(), which reads none
//   encode(in, out)         encodes kBytes, writes kChars characters
//   encode16(in, out)       encodes 12 bytes, writes 16 characters, reads 16 bytes
//   end_line_pair(in_a, in_b, out_a, out_b, chars)  optional: the short last steps of two lines
//                           (chars below 16 characters from 16 bytes each), each with its CR LF
//   decode_clean(in, end, out)  optional: decodes the full steps from `in` that hold alphabet
//                           characters only, as far as it pays; advances `in` and `out` past them
//   decode(in, out)         classifies kChars characters and writes the bytes of the whole
//                           groups before the first byte outside the alphabet: all kBytes when
//                           there is none
//   kCountChunk             input bytes of one count_chunk(), at most 8 per byte lane
//   Tally, sum(tally)       byte lanes that count alphabet bytes, and their sum
//   count_chunk(in, tally)  adds the alphabet bytes of kCountChunk bytes to the tally; returns
//                           false, adding nothing, when they hold "="
//   count_tail(in, n)       optional: the alphabet bytes of the n (any number) left after the
//                           chunks, up to the first "="; the scalar count takes them otherwise
//
// A Block that only counts (alphabet_characters) needs the count members alone.
//
// The loops are always inlined and the entry points flattened (target.h), so loops and steps
// become code compiled for that set. A Block's functions carry their instruction set but are not
// always_inline: these loops, which have none, call them, and the entry's flatten inlines them. Whatever the
// vectors leave is handed to the scalar reference at a point where its state is empty: a line start for
// encode, a group start for decode. The scalar tail runs on every decoding call, which thus builds the
// reverse table as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/always_inline.h"
#include "codecs/base64_scalar.h"

namespace codecs::x86::base64::loops {

namespace scalar = codecs::base64::scalar;

// The decode() step's finding: one bit per character, character 0 in bit 0.
struct Classes {
  uint32_t alphabet;
  uint32_t pad;
};

// The first full step of a text, which has nothing before it to read.
template <class Block>
QUORVANE_INLINE void encode_first(const uint8_t* in, uint8_t* out) {
  if constexpr (Block::kEncodeReadsBefore > 0) {
    Block::encode_first(in, out);
  } else {
    Block::encode(in, out);
  }
}

// The full steps of a line of `width` characters, and its last step when that is full too.
template <class Block, bool kTextStart>
QUORVANE_INLINE void encode_line_steps(const uint8_t* in, size_t width, uint8_t* out) {
  const size_t steps = width / Block::kChars + (width % Block::kChars > 16 ? 1 : 0);
  for (size_t step = 0; step < steps; ++step) {
    if (kTextStart && step == 0) {
      encode_first<Block>(in, out);
    } else {
      Block::encode(in + step * Block::kBytes, out + step * Block::kChars);
    }
  }
}

QUORVANE_INLINE void end_line(uint8_t* line_end) {
  const uint16_t cr_lf = '\r' | '\n' << 8;
  __builtin_memcpy(line_end, &cr_lf, 2);
}

// One line of `width` characters and its CR LF. A last step of 16 characters or fewer is a short
// one; either may write up to 12 characters past the line's end, which the CR LF and the next
// line overwrite.
template <class Block, bool kTextStart>
QUORVANE_INLINE void encode_line(const uint8_t* in, size_t width, uint8_t* out) {
  encode_line_steps<Block, kTextStart>(in, width, out);
  const size_t last_chars = width % Block::kChars;
  if (last_chars > 0 && last_chars <= 16)
    Block::encode16(in + width / Block::kChars * Block::kBytes, out + width / Block::kChars * Block::kChars);
  end_line(out + width);
}

// Whole lines of `width` characters with their CR LF, while one more follows. Where a block can
// end two lines in one step, lines go in pairs: the first line's end is stored before the second
// line's steps overwrite what it wrote past its CR LF.
template <class Block>
QUORVANE_INLINE void encode_lines(const uint8_t*& in, size_t& n, size_t width, uint8_t*& out) {
  const size_t line_bytes = width / 4 * 3;
  const size_t line_chars = width + 2;
  if (n < line_bytes + Block::kEncodeReads) return;
  encode_line<Block, true>(in, width, out);
  n -= line_bytes, in += line_bytes, out += line_chars;
  if constexpr (requires { Block::end_line_pair(in, in, out, out, width); }) {
    const size_t last_chars = width % Block::kChars;
    if (last_chars > 0 && last_chars < 16) {
      const size_t last_in = width / Block::kChars * Block::kBytes;
      const size_t last_out = width / Block::kChars * Block::kChars;
      for (; n >= 2 * line_bytes + Block::kEncodeReads;
           n -= 2 * line_bytes, in += 2 * line_bytes, out += 2 * line_chars) {
        encode_line_steps<Block, false>(in, width, out);
        Block::end_line_pair(in + last_in, in + line_bytes + last_in, out + last_out,
                             out + line_chars + last_out, last_chars);
        encode_line_steps<Block, false>(in + line_bytes, width, out + line_chars);
      }
    }
  }
  for (; n >= line_bytes + Block::kEncodeReads; n -= line_bytes, in += line_bytes, out += line_chars) {
    encode_line<Block, false>(in, width, out);
  }
}

template <class Block>
QUORVANE_INLINE void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const size_t width = static_cast<size_t>(codecs::base64::line_width(lineWrap));
  if (width == 0) {
    // Whole groups first up to a boundary of the output's vectors, where the address allows, so
    // that no store of the steps crosses a cache line.
    const size_t to_boundary =
        (Block::kChars - reinterpret_cast<uintptr_t>(out) % Block::kChars) % Block::kChars;
    if (to_boundary % 4 == 0 && n >= to_boundary / 4 * 3 + Block::kEncodeReads) {
      scalar::encode(in, to_boundary / 4 * 3, 0, out);
      n -= to_boundary / 4 * 3, in += to_boundary / 4 * 3, out += to_boundary;
    }
    if (n >= Block::kEncodeReads) {
      encode_first<Block>(in, out);
      n -= Block::kBytes, in += Block::kBytes, out += Block::kChars;
    }
    // Two steps a turn: one loop test for both.
    for (; n >= Block::kBytes + Block::kEncodeReads;
         n -= 2 * Block::kBytes, in += 2 * Block::kBytes, out += 2 * Block::kChars) {
      Block::encode(in, out);
      Block::encode(in + Block::kBytes, out + Block::kChars);
    }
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
  scalar::encode(in, n, lineWrap, out);
}

// Chunks are tallied in byte lanes, summed before a lane can pass 255.
template <class Block>
QUORVANE_INLINE uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  constexpr size_t kChunksPerTally = 255 / (Block::kCountChunk / sizeof(typename Block::Tally));
  const uint8_t* const end = in + n;
  uint64_t characters = 0;
  bool pad_seen = false;
  while (!pad_seen && static_cast<size_t>(end - in) >= Block::kCountChunk) {
    const size_t chunks = static_cast<size_t>(end - in) / Block::kCountChunk;
    const uint8_t* const tally_end =
        in + (chunks < kChunksPerTally ? chunks : kChunksPerTally) * Block::kCountChunk;
    typename Block::Tally tally{};
    for (; in != tally_end; in += Block::kCountChunk) {
      if (!Block::count_chunk(in, tally)) {
        pad_seen = true;
        break;
      }
    }
    characters += Block::sum(tally);
  }
  const size_t rest = static_cast<size_t>(end - in);
  if constexpr (requires { Block::count_tail(in, rest); }) {
    return characters + Block::count_tail(in, rest);
  } else {
    return characters + scalar::alphabet_characters(in, rest);
  }
}

template <class Block>
QUORVANE_INLINE void decode(const uint8_t* in, size_t n, uint8_t* out) {
  constexpr uint32_t kAllAlphabet = Block::kChars == 32 ? ~uint32_t{0} : (uint32_t{1} << Block::kChars) - 1;
  const uint8_t* end = in + n;
  while (static_cast<size_t>(end - in) >= Block::kChars) {
    if constexpr (requires { Block::decode_clean(in, end, out); }) {
      Block::decode_clean(in, end, out);
      if (static_cast<size_t>(end - in) < Block::kChars) break;
    }
    const Classes classes = Block::decode(in, out);
    if (classes.alphabet == kAllAlphabet) {
      in += Block::kChars;
      out += Block::kBytes;
      continue;
    }
    if (classes.pad != 0) {
      // The text ends at the first "="; the scalar walk writes the step's bytes again, the same.
      end = in + static_cast<unsigned>(__builtin_ctz(classes.pad));
      break;
    }
    // The whole groups before the first foreign byte are written.
    const size_t first_foreign = static_cast<unsigned>(__builtin_ctz(~classes.alphabet));
    const size_t whole = first_foreign & ~size_t{3};
    in += whole;
    out += whole / 4 * 3;
    if (whole == first_foreign) {
      // A group boundary, as at the CR LF between the lines of a wrapped text: skip the foreign
      // run up to the next alphabet character of this step.
      const uint32_t after = classes.alphabet >> first_foreign;
      in += after != 0 ? static_cast<unsigned>(__builtin_ctz(after)) : Block::kChars - first_foreign;
      continue;
    }
    // Foreign bytes split this group: it is stepped over byte by byte.
    const size_t taken = scalar::decode_split_group(in, static_cast<size_t>(end - in), out);
    if (taken == 0) break;
    in += taken;
    out += 3;
  }
  scalar::decode(in, static_cast<size_t>(end - in), out);
}

}  // namespace codecs::x86::base64::loops
