// The Base64 walks of the inputs a level's kernels take too slowly, in a few overlapping vector
// steps, and the entry points of <level>_short.cpp that start with them. Only the kernel files and
// dispatch.cpp include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "codecs/always_inline.h"
#include "codecs/base64_scalar.h"
#include "codecs/x86/base64/loops.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/base64/ssse3_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64 {

// The SSSE3 and AVX2 counts: below kShortCountBelow bytes (from 16) the short walk, the level's
// kernel (alphabet_characters) from there. The kernels count in chunks of 128 (SSSE3) and 256
// (AVX2) bytes and leave what is left to the scalar count; the short walk is faster below 256
// bytes at both levels (measured).
// The encoders: from 16 bytes below kShortEncodeBelow, without line breaks or with lines of
// kShortEncodeWidth characters or more, the short walk, the level's kernel (encode) otherwise.
// The kernels leave the end of a text and of each line to the scalar walk.
#define QUORVANE_BASE64_SHORT_FIRST(level, count_below, encode_below)       \
  namespace level::short_first {                                            \
  inline constexpr size_t kShortCountBelow = count_below;                   \
  inline constexpr size_t kShortEncodeBelow = encode_below;                 \
  uint64_t alphabet_characters(const uint8_t* in, size_t n);                \
  void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out); \
  }
QUORVANE_BASE64_SHORT_FIRST(ssse3, 256, 256)
QUORVANE_BASE64_SHORT_FIRST(avx2, 256, 256)
#undef QUORVANE_BASE64_SHORT_FIRST

namespace short_walks {
inline constexpr size_t kShortEncodeFrom = 16;
inline constexpr size_t kShortEncodeWidth = 24;

// The line width as codecs::base64::line_width() gives it, spelled here so that it inlines into
// the kernels, which take no function without an instruction set of theirs in.
QUORVANE_INLINE size_t line_width(int32_t lineWrap) {
  const int32_t width = lineWrap & ~3;
  return width > 0 ? static_cast<size_t>(width) : 0;
}

// Whether the short walk takes an encoding below `below` bytes.
QUORVANE_INLINE bool short_encode(size_t n, int32_t lineWrap, size_t below) {
  const size_t width = line_width(lineWrap);
  return n >= kShortEncodeFrom && n < below && (width == 0 || width >= kShortEncodeWidth);
}
}  // namespace short_walks

namespace short_walks {

// The alphabet characters of in[0, n) before the first "=", for n from Step::kWidth below 255
// steps: steps of kWidth bytes from the start, the last of them ending at n and counting only
// the bytes the others left. Step supplies kWidth, the byte lanes of a Tally, their sum(tally) and
// count(p, from, tally), which adds the alphabet bytes of p[from, kWidth) before the first "=" to
// the tally and says whether there was no "=". Like the Blocks of loops.h, Step's functions carry
// their instruction set and the entry's flatten inlines them.
template <class Step>
QUORVANE_INLINE uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  constexpr size_t kWidth = Step::kWidth;
  typename Step::Tally tally{};
  size_t at = 0;
  for (; n - at > kWidth; at += kWidth) {
    if (!Step::count(in + at, 0, tally)) return Step::sum(tally);
  }
  Step::count(in + n - kWidth, at - (n - kWidth), tally);
  return Step::sum(tally);
}

// Masks of a step's bytes: loaded from 32 - k, kWidth bytes of which the first k are 0xFF.
struct ByteWindow {
  alignas(64) uint8_t bytes[64];
};
inline constexpr ByteWindow kLeadingBytes = [] {
  ByteWindow window{};
  for (int k = 0; k < 32; ++k) window.bytes[k] = 0xFF;
  return window;
}();

// Shuffles that move the last k bytes of a vector to its start, 0 after them: loaded from 16 - k.
inline constexpr ByteWindow kLastBytesFirst = [] {
  ByteWindow window{};
  for (int k = 0; k < 32; ++k) window.bytes[k] = k < 16 ? static_cast<uint8_t>(k) : 0x80;
  return window;
}();

// The 16-byte step, of the SSSE3 level and of the AVX2 one below 32 bytes.
struct Step16 {
  static constexpr size_t kWidth = 16;
  using Tally = __m128i;
  __attribute__((target("ssse3"))) static bool count(const uint8_t* p, size_t from, Tally& tally) {
    const __m128i counts =
        _mm_andnot_si128(x86::ssse3_steps::load16(kLeadingBytes.bytes + 32 - from), ssse3_steps::count16(p));
    const unsigned pads =
        x86::ssse3_steps::mask_of(_mm_cmpeq_epi8(counts, _mm_set1_epi8(ssse3_steps::kCountedPad)));
    if (pads == 0) {
      tally = _mm_add_epi8(tally, counts);
      return true;
    }
    const __m128i before = x86::ssse3_steps::load16(kLeadingBytes.bytes + 32 - __builtin_ctz(pads));
    tally = _mm_add_epi8(tally, _mm_and_si128(counts, before));
    return false;
  }
  __attribute__((target("ssse3"))) static uint32_t sum(const Tally& tally) {
    return x86::ssse3_steps::sum_bytes(tally);
  }
};

// The 32-byte step of the AVX2 level.
struct Step32 {
  static constexpr size_t kWidth = 32;
  using Tally = __m256i;
  // ssse3_steps::count16 in both lanes.
  __attribute__((target("avx2"))) static __m256i counted(const uint8_t* p) {
    const __m256i chars = x86::avx2_steps::load32(p);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), _mm256_set1_epi8(0x0F));
    const __m256i index = _mm256_add_epi8(
        _mm256_shuffle_epi8(x86::avx2_steps::both_lanes(ssse3_steps::count_low_classes()), chars),
        _mm256_shuffle_epi8(x86::avx2_steps::both_lanes(ssse3_steps::count_high_classes()), high));
    return _mm256_shuffle_epi8(x86::avx2_steps::both_lanes(ssse3_steps::counted()), index);
  }
  // As Step16::count.
  __attribute__((target("avx2"))) static bool count(const uint8_t* p, size_t from, Tally& tally) {
    const __m256i counts =
        _mm256_andnot_si256(x86::avx2_steps::load32(kLeadingBytes.bytes + 32 - from), counted(p));
    const uint32_t pads =
        x86::avx2_steps::mask_of(_mm256_cmpeq_epi8(counts, _mm256_set1_epi8(ssse3_steps::kCountedPad)));
    if (pads == 0) {
      tally = _mm256_add_epi8(tally, counts);
      return true;
    }
    const __m256i before = x86::avx2_steps::load32(kLeadingBytes.bytes + 32 - __builtin_ctz(pads));
    tally = _mm256_add_epi8(tally, _mm256_and_si256(counts, before));
    return false;
  }
  __attribute__((target("avx2"))) static uint32_t sum(const Tally& tally) {
    return x86::avx2_steps::sum_bytes(tally);
  }
};

// The alphabet characters of in[0, n) before the first "=", for n below 255 steps of Step (the
// widest of the level), or for more when an "=" comes within that: the steps of Step, of Step16
// where Step's are too long, the scalar count below 16 bytes.
template <class Step>
QUORVANE_INLINE uint64_t count(const uint8_t* in, size_t n) {
  if (n < Step16::kWidth) return codecs::base64::scalar::count_walk(in, n);
  if constexpr (Step::kWidth > Step16::kWidth) {
    if (n < Step::kWidth) return alphabet_characters<Step16>(in, n);
  }
  return alphabet_characters<Step>(in, n);
}

// The encoding steps of 12 bytes (16 read) into 16 characters, of the SSSE3 level and of the AVX2
// one where its steps of 24 are too long.
struct EncodeStep12 {
  static constexpr size_t kBytes = 12;
  static constexpr size_t kReads = 16;
  __attribute__((target("ssse3"))) static void encode(const uint8_t* in, uint8_t* out) {
    ssse3_steps::encode16(in, out);
  }
};

// For the last four groups of a run, by its length modulo 3: the shuffle that gives each group's
// lane its bytes b1 b0 b2 b1 from the 16 bytes that end the run, 0 for those a short last group
// lacks, and what turns the "A" that each missing character then encodes to into "=".
struct EncodeEnd {
  alignas(16) uint8_t lanes[16];
  alignas(16) uint8_t pad[16];
};
inline constexpr uint8_t kNone = 0x80;
inline constexpr uint8_t kAToPad = 'A' - '=';
inline constexpr EncodeEnd kEncodeEnds[3] = {
    {{5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14}, {}},
    {{7, 6, 8, 7, 10, 9, 11, 10, 13, 12, 14, 13, kNone, 15, kNone, kNone},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kAToPad, kAToPad}},
    {{6, 5, 7, 6, 9, 8, 10, 9, 12, 11, 13, 12, 15, 14, kNone, 15},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kAToPad}},
};

// The characters of the last four groups of the run of `bytes` bytes from `in` (the 16 before
// its end readable), padding included. As the steps' functions, not always_inline: the walks
// below, which carry no instruction set, call it.
__attribute__((target("ssse3"))) inline __m128i end_characters(const uint8_t* in, size_t bytes) {
  const EncodeEnd& end = kEncodeEnds[bytes % 3];
  const __m128i lanes =
      _mm_shuffle_epi8(x86::ssse3_steps::load16(in + bytes - 16), x86::ssse3_steps::load16(end.lanes));
  return _mm_sub_epi8(ssse3_steps::to_characters(ssse3_steps::split_lanes(lanes)),
                      x86::ssse3_steps::load16(end.pad));
}

// The last four groups of a run of 10 bytes or more: the 16 characters that end at `out_end`.
__attribute__((target("ssse3"))) inline void encode_end(const uint8_t* in, size_t bytes, uint8_t* out_end) {
  x86::ssse3_steps::store16(out_end - 16, end_characters(in, bytes));
}

// A run of 1 to 9 bytes (1 to 3 groups) after 16 or more of the text: the last groups of the
// characters the 16 bytes before its end give, moved to the start and stored exactly.
__attribute__((target("ssse3"))) inline void encode_short_run(const uint8_t* in, size_t bytes, uint8_t* out) {
  const size_t chars = 4 * (bytes / 3 + (bytes % 3 != 0));
  const __m128i text = _mm_shuffle_epi8(end_characters(in, bytes),
                                        x86::ssse3_steps::load16(kLastBytesFirst.bytes + 16 - chars));
  ssse3_steps::store_prefix(out, text, chars);
}

// The first `groups` groups of a run of `bytes`, which leave its last four: Step's steps from the
// start, the last of them ending where those groups do (overlapping the one before it), or one
// step from the start that reaches into the last four groups, which are whole; Step::Smaller's
// steps where Step's are too long. Reads stop 6 bytes before the run's end.
template <class Step>
QUORVANE_INLINE void encode_front(const uint8_t* in, size_t groups, size_t bytes, uint8_t* out) {
  constexpr size_t kGroups = Step::kBytes / 3;
  if (groups > kGroups) {
    for (size_t at = 0; at + kGroups < groups; at += kGroups) Step::encode(in + 3 * at, out + 4 * at);
    Step::encode(in + 3 * (groups - kGroups), out + 4 * (groups - kGroups));
  } else if constexpr (requires { typename Step::Smaller; }) {
    encode_front<typename Step::Smaller>(in, groups, bytes, out);
  } else if (bytes >= Step::kReads) {
    if (groups > 0) Step::encode(in, out);
  } else if (groups > 0) {
    codecs::base64::scalar::encode_group(in, out);  // 13 to 15 bytes: one group before the last four
  }
}

// A run of `bytes` bytes without line breaks, 10 or more that end 16 or more past the text's start.
template <class Step>
QUORVANE_INLINE void encode_run(const uint8_t* in, size_t bytes, uint8_t* out) {
  const size_t groups = bytes / 3 + (bytes % 3 != 0);
  encode_front<Step>(in, groups - 4, bytes, out);
  encode_end(in, bytes, out + 4 * groups);
}

// Lines of `width` characters (kShortEncodeWidth or more), each run on its own, each full one
// ended by CR LF; a line of fewer than 10 bytes comes after a full one.
template <class Step>
QUORVANE_INLINE void encode_lines(const uint8_t* in, size_t n, size_t width, uint8_t* out) {
  const size_t line_bytes = width / 4 * 3;
  for (; n >= line_bytes; n -= line_bytes, in += line_bytes, out += width + 2) {
    encode_run<Step>(in, line_bytes, out);
    loops::end_line(out + width);
  }
  if (n >= 10) {
    encode_run<Step>(in, n, out);
    // A short last group that completes its line ends it too.
    if (n > line_bytes - 3) loops::end_line(out + width);
  } else if (n > 0) {
    encode_short_run(in, n, out);  // a line before it
  }
}

// The encoding of the n bytes (kShortEncodeFrom or more) from `in`, for the widths short_encode()
// allows; MIME's 76 a constant.
template <class Step>
QUORVANE_INLINE void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const size_t width = line_width(lineWrap);
  if (width == 0) {
    encode_run<Step>(in, n, out);
  } else if (width == 76) {
    encode_lines<Step>(in, n, 76, out);
  } else {
    encode_lines<Step>(in, n, width, out);
  }
}

// The one-pass decoders of short texts (decode_short, the level's own, in <level>_short.cpp):
// steps of Step::kChars characters as loops::decode takes them, then one of 16 for what they leave
// of that many, then the last characters in one step that ends with the text (from 16 bytes, which
// makes it readable). A step stores all its vector; the room of codecs::base64::kShortDecoder
// holds that. The last steps leave a text that holds a byte outside the alphabet (before the first
// "=") from their start, a group boundary, to the scalar walk.

// 16 characters into 12 bytes (16 stored); the alphabet characters among them, one bit each.
struct DecodeStep16 {
  static constexpr size_t kChars = 16;
  static constexpr size_t kBytes = 12;
  static constexpr uint32_t kAll = 0xFFFF;
  __attribute__((target("ssse3"))) static uint32_t decode(const uint8_t* in, uint8_t* out) {
    const __m128i chars = x86::ssse3_steps::load16(in);
    const ssse3_steps::Nibbles nibbles = ssse3_steps::nibbles(chars);
    x86::ssse3_steps::store16(out, ssse3_steps::join_groups(ssse3_steps::to_values(chars, nibbles)));
    return x86::ssse3_steps::mask_of(ssse3_steps::alphabet_lanes(nibbles));
  }
  __attribute__((target("ssse3"))) static bool has_pad(const uint8_t* in) {
    return x86::ssse3_steps::mask_of(_mm_cmpeq_epi8(x86::ssse3_steps::load16(in), _mm_set1_epi8('='))) != 0;
  }
};

// The last `chars` (1 to 15) characters of a text that ends at `end`, up to the first "=": writes
// their bytes (16 stored) and returns the end of the decoding, or returns nullptr, writing
// nothing, when a byte outside the alphabet comes first. The bytes from the first "=" on are
// zeroed, and decode to 0 bits, which a short last group's bytes do not reach.
__attribute__((target("ssse3"))) inline uint8_t* decode_last(const uint8_t* end, size_t chars, uint8_t* out) {
  const __m128i text = _mm_shuffle_epi8(x86::ssse3_steps::load16(end - 16),
                                        x86::ssse3_steps::load16(kLastBytesFirst.bytes + 16 - chars));
  const unsigned pads = x86::ssse3_steps::mask_of(_mm_cmpeq_epi8(text, _mm_set1_epi8('='))) | 1u << chars;
  const unsigned taken = static_cast<unsigned>(__builtin_ctz(pads));
  const __m128i kept = _mm_and_si128(text, x86::ssse3_steps::load16(kLeadingBytes.bytes + 32 - taken));
  const ssse3_steps::Nibbles nibbles = ssse3_steps::nibbles(kept);
  const unsigned alphabet = x86::ssse3_steps::mask_of(ssse3_steps::alphabet_lanes(nibbles));
  const unsigned before = (1u << taken) - 1;
  if ((alphabet & before) != before) return nullptr;
  x86::ssse3_steps::store16(out, ssse3_steps::join_groups(ssse3_steps::to_values(kept, nibbles)));
  return out + codecs::base64::decoded_length(taken);
}

// The scalar walk from `in`, a group boundary, to `end`, after what `out` holds up to `at`.
QUORVANE_INLINE size_t decode_rest(const uint8_t* in, const uint8_t* end, uint8_t* out, uint8_t* at) {
  return static_cast<size_t>(codecs::base64::scalar::decode_walk(in, static_cast<size_t>(end - in), at) -
                             out);
}

// n from 16; returns the length of the decoding.
template <class Step>
QUORVANE_INLINE size_t decode(const uint8_t* in, size_t n, uint8_t* out) {
  const uint8_t* const end = in + n;
  uint8_t* at = out;
  while (static_cast<size_t>(end - in) >= Step::kChars) {
    const uint32_t alphabet = Step::decode(in, at);
    if (alphabet == Step::kAll) {
      in += Step::kChars, at += Step::kBytes;
      continue;
    }
    // The text ends in this step: the scalar walk goes as far as its "=".
    if (Step::has_pad(in)) return decode_rest(in, end, out, at);
    // The whole groups before the first foreign byte are written.
    const size_t first_foreign = static_cast<unsigned>(__builtin_ctz(~alphabet));
    const size_t whole = first_foreign & ~size_t{3};
    in += whole, at += whole / 4 * 3;
    if (whole == first_foreign) {
      // A group boundary, as at a line end: the foreign run up to the next alphabet character.
      const uint32_t after = alphabet >> first_foreign;
      in += after != 0 ? static_cast<unsigned>(__builtin_ctz(after)) : Step::kChars - first_foreign;
      continue;
    }
    const size_t taken = codecs::base64::scalar::decode_split_group(in, static_cast<size_t>(end - in), at);
    if (taken == 0) return decode_rest(in, end, out, at);
    in += taken, at += 3;
  }
  if constexpr (Step::kChars > DecodeStep16::kChars) {
    if (static_cast<size_t>(end - in) >= DecodeStep16::kChars) {
      if (DecodeStep16::decode(in, at) != DecodeStep16::kAll) return decode_rest(in, end, out, at);
      in += DecodeStep16::kChars, at += DecodeStep16::kBytes;
    }
  }
  if (in == end) return static_cast<size_t>(at - out);
  if (uint8_t* const last = decode_last(end, static_cast<size_t>(end - in), at))
    return static_cast<size_t>(last - out);
  return decode_rest(in, end, out, at);
}

}  // namespace short_walks
}  // namespace codecs::x86::base64
