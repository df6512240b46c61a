// Base64 kernels for AVX2: 32 characters per step, as two 128-bit lanes of 16 that each do what
// an SSSE3 step does; line ends shorter than a step take the SSSE3 step.
#include <immintrin.h>

#include "codecs/x86/base64_kernels.h"
#include "codecs/x86/kernel_entry.h"
#include "codecs/x86/base64_loops.h"
#include "codecs/x86/base64_ssse3_steps.h"

namespace codecs::x86::avx2 {
namespace {

#define AVX2_STEP __attribute__((target("avx2"))) inline

// The same 16-byte pattern in both lanes, for the in-lane shuffles.
AVX2_STEP __m256i both_lanes(__m128i pattern) { return _mm256_broadcastsi128_si256(pattern); }

// Each lane: see ssse3_steps::split_groups.
AVX2_STEP __m256i split_groups(__m256i bytes) {
  // The shuffle cannot cross 128-bit lanes, so each lane must hold its own 12 input bytes at its
  // low end; bytes 12-15 of a lane are ignored.
  const __m256i lanes = _mm256_shuffle_epi8(bytes, both_lanes(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10)));
  // The multiplies act as a different shift for each 16-bit word: the high half of a product with
  // 0x0040 is a shift right by 10, with 0x0400 by 6. Input 4D 61 6E gives the words 0x4D61 and
  // 0x616E, hence s0 = 0x4C00 >> 10 = 19 and s2 = 0x0140 >> 6 = 5.
  const __m256i s0_s2 = _mm256_mulhi_epu16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
  // The low half of the product shifts left instead, by 4 and by 8: the same input puts s1 = 22 in
  // byte 1 and s3 = 46 in byte 3.
  const __m256i s1_s3 = _mm256_mullo_epi16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(s0_s2, s1_s3);
}

// See ssse3_steps::to_characters.
AVX2_STEP __m256i to_characters(__m256i values) {
  // The compare yields -1 above 25, so subtracting it adds 1. Value 61 gives 10 + 1 = 11, whose
  // offset -4 makes 57, "9".
  const __m256i index = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)), _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  const __m256i offsets = both_lanes(_mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0));
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
}

// See ssse3_steps::Nibbles and what follows it.
struct Nibbles {
  __m256i high;
  __m256i low;
};

AVX2_STEP Nibbles nibbles(__m256i chars) {
  const __m256i mask = _mm256_set1_epi8(0x2F);
  // The mask must clear bit 7: a lookup index with that bit set returns 0, which alphabet_lanes
  // would take for "no clash".
  return {_mm256_and_si256(_mm256_srli_epi32(chars, 4), mask), _mm256_and_si256(chars, mask)};
}

AVX2_STEP __m256i alphabet_lanes(const Nibbles& n) {
  const __m256i low_classes = both_lanes(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
  const __m256i high_classes = both_lanes(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
  // "A" (0x41) looks up 0x11 and 0x04, which share no bit; "=" (0x3D) looks up 0x1B and 0x02,
  // which share 0x02 and mark it foreign.
  const __m256i clash = _mm256_and_si256(_mm256_shuffle_epi8(low_classes, n.low), _mm256_shuffle_epi8(high_classes, n.high));
  return _mm256_cmpeq_epi8(clash, _mm256_setzero_si256());
}

AVX2_STEP __m256i to_values(__m256i chars, const Nibbles& n) {
  const __m256i offsets = both_lanes(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
  // The compare is -1 for "/" alone, moving it from entry 2 to entry 1: 47 + 16 = 63, while "+"
  // stays at 43 + 19 = 62.
  const __m256i index = _mm256_add_epi8(n.high, _mm256_cmpeq_epi8(chars, _mm256_set1_epi8(0x2F)));
  return _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, index));
}

// The 24 bytes of the 8 groups, packed into the low 24 bytes.
AVX2_STEP __m256i join_groups(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  // 19, 22, 5, 46 pair up as 1238 and 366, and 1238 * 4096 + 366 = 0x4D616E; the shuffle below
  // then puts the high byte first.
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i lanes = _mm256_shuffle_epi8(groups, both_lanes(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)));
  // Each lane now ends in a zero dword. Leaving out dword 3 closes the gap between the halves, and
  // the top 8 bytes are zero.
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

AVX2_STEP __m256i load(const uint8_t* in) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)); }

struct Block {
  static constexpr size_t kChars = 32;
  static constexpr size_t kBytes = 24;
  // The second load starts at byte 12 and reads 16, so it reaches 4 bytes past the 24 that are
  // encoded.
  static constexpr size_t kEncodeReads = 28;

  // The two 12-byte halves are loaded apart, one per lane.
  AVX2_STEP static void encode(const uint8_t* in, uint8_t* out) {
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(ssse3_steps::load(in)), ssse3_steps::load(in + 12), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), to_characters(split_groups(bytes)));
  }
  AVX2_STEP static void encode16(const uint8_t* in, uint8_t* out) { ssse3_steps::encode16(in, out); }

  AVX2_STEP static base64_loops::Classes decode(const uint8_t* in, uint8_t* out) {
    const __m256i chars = load(in);
    const Nibbles n = nibbles(chars);
    const uint32_t alphabet = static_cast<uint32_t>(_mm256_movemask_epi8(alphabet_lanes(n)));
    // One foreign character and nothing is stored, only the masks are returned; decode_prefix is
    // the step that writes part of a block.
    if (alphabet != ~uint32_t{0}) {
      return {alphabet, static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8('='))))};
    }
    const __m256i bytes = join_groups(to_values(chars, n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    // 16 + 8 bytes: exactly kBytes are written, none after them.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    return {alphabet, 0};
  }

  // Reads all 32 characters whatever `bytes` is. Foreign characters turn into meaningless values,
  // so `bytes` may cover only the whole groups before the first one: with that at 30, 28
  // characters give 21 bytes, stored as 16 and then 5.
  AVX2_STEP static void decode_prefix(const uint8_t* in, uint8_t* out, size_t bytes) {
    const __m256i chars = load(in);
    const __m256i joined = join_groups(to_values(chars, nibbles(chars)));
    if (bytes < 16) return ssse3_steps::store_prefix(out, _mm256_castsi256_si128(joined), bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(joined));
    ssse3_steps::store_prefix(out + 16, _mm256_extracti128_si256(joined, 1), bytes - 16);
  }

  // As the SSSE3 count, 32 lanes wide.
  AVX2_STEP static uint64_t count(const uint8_t*& in, const uint8_t* end) {
    // Counts up to the first block that holds "=" or until fewer than 32 bytes are left. `in` ends
    // at the first byte not counted, so a block with "=" is left whole to the caller.
    const __m256i pad = _mm256_set1_epi8('=');
    __m256i sums = _mm256_setzero_si256();
    bool pad_seen = false;
    while (!pad_seen && static_cast<size_t>(end - in) >= kChars) {
      __m256i tally = _mm256_setzero_si256();
      // A lane grows by at most 1 a step, so 255 steps fit in its byte; one more could wrap it to
      // 0.
      for (size_t steps_left = 255; steps_left > 0 && static_cast<size_t>(end - in) >= kChars; --steps_left) {
        const __m256i chars = load(in);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, pad)) != 0) {
          pad_seen = true;
          break;
        }
        // Alphabet lanes are 0xFF, that is -1, so subtracting them adds 1.
        tally = _mm256_sub_epi8(tally, alphabet_lanes(nibbles(chars)));
        in += kChars;
      }
      // Also reached after the break, so the steps tallied before the "=" still count.
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(tally, _mm256_setzero_si256()));
    }
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
};

#undef AVX2_STEP

}  // namespace

// Runs AVX2 instructions without testing for them; the caller must have established the level.
QUORVANE_KERNEL_ENTRY("avx2") void base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  base64_loops::encode<Block>(in, n, lineWrap, out);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t base64_alphabet_characters(const uint8_t* in, size_t n) {
  return base64_loops::alphabet_characters<Block>(in, n);
}

QUORVANE_KERNEL_ENTRY("avx2") void base64_decode(const uint8_t* in, size_t n, uint8_t* out) {
  base64_loops::decode<Block>(in, n, out);
}

}  // namespace codecs::x86::avx2
