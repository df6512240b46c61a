// Base64 byte at a time: the alphabet, the line width and the walks that define the format. They
// are the reference the vector kernels (codecs/x86/) are tested against, the tails the kernels
// hand their last bytes to, and what the public functions run below the size where a kernel pays.
// The walks are inline so that the public functions take them in without a call; everything else
// calls the out-of-line entry points.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codecs::base64 {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters per line for a requested width: the width rounded down to a multiple of 4; 0 (no
// breaks) for anything below 4.
inline int32_t line_width(int32_t lineWrap) {
  const int32_t width = lineWrap & ~3;
  return width > 0 ? width : 0;
}

// Exact length of the encoding of n bytes: 4 characters per started group of 3, plus CR LF after
// every full line. 64-bit so that no input length can wrap it; the groups themselves fit 32 bits,
// so the only division is a 32-bit one, and there is none while the text fits on one line.
inline uint64_t encoded_size(size_t n, int32_t lineWrap) {
  const size_t groups = n / 3 + (n % 3 != 0);
  const size_t groups_per_line = static_cast<size_t>(line_width(lineWrap)) / 4;
  size_t breaks = 0;
  // MIME's 19 groups a line, the host's default, divide as a constant: by a multiply.
  if (groups_per_line > 0 && groups >= groups_per_line)
    breaks = groups_per_line == 19 ? groups / 19 : groups / groups_per_line;
  return 4 * uint64_t{groups} + 2 * uint64_t{breaks};
}
// The bytes that `characters` alphabet characters decode to: 3 per group of 4, and what the bits
// of a short last group cover.
constexpr size_t decoded_length(size_t characters) { return 3 * (characters / 4) + 3 * (characters % 4) / 4; }

namespace scalar {

// The entry points, out of line.
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
// Alphabet bytes before the first "=" (or the end).
uint64_t alphabet_characters(const uint8_t* in, size_t n);
void decode(const uint8_t* in, size_t n, uint8_t* out);
// Decodes in one pass without a count and returns the length of what it wrote.
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
// For kernels that meet a group split by foreign bytes: decodes the next four alphabet characters
// of [in, in + n) into 3 bytes and returns how many input bytes they took, or returns 0, writing
// nothing, when the text ends ("=" or n) before four.
size_t decode_split_group(const uint8_t* in, size_t n, uint8_t* out);

// The reverse table: the 6-bit value of each alphabet byte, kPad for "=", where the text ends, and
// kForeign for every other byte, which decoding skips. Made by the compiler, so reading it needs no
// check of any kind.
constexpr uint8_t kPad = 0x40;
constexpr uint8_t kForeign = 0x80;
struct ReverseTable {
  uint8_t value[256];
  constexpr uint8_t operator[](uint8_t byte) const { return value[byte]; }
};
constexpr ReverseTable kReverse = [] {
  ReverseTable table{};
  for (uint8_t& value : table.value) value = kForeign;
  table.value[static_cast<uint8_t>('=')] = kPad;
  for (uint8_t value = 0; value < 64; ++value) table.value[static_cast<uint8_t>(kAlphabet[value])] = value;
  return table;
}();

// The alphabet characters of the group in hand, 6 bits each.
struct GroupInHand {
  uint32_t bits = 0;
  int taken = 0;
};

// Adds one character's value; once the group holds four, writes its 3 bytes, empties it and
// says so.
inline bool take_character(GroupInHand& group, uint8_t value, uint8_t* out) {
  group.bits = group.bits << 6 | value;
  if (++group.taken < 4) return false;
  out[0] = static_cast<uint8_t>(group.bits >> 16);
  out[1] = static_cast<uint8_t>(group.bits >> 8);
  out[2] = static_cast<uint8_t>(group.bits);
  group = {};
  return true;
}

// Decodes up to the first "=" and returns the end of what it wrote.
inline uint8_t* decode_walk(const uint8_t* in, size_t n, uint8_t* out) {
  GroupInHand group;
  for (const uint8_t* const end = in + n; in != end; ++in) {
    const uint8_t value = kReverse[*in];
    if (value >= 64) {
      if (value == kPad) break;
      continue;
    }
    if (take_character(group, value, out)) out += 3;
  }
  // A short last group gives what its bits cover; its leftover low bits and a lone character drop.
  if (group.taken == 2) {
    out[0] = static_cast<uint8_t>(group.bits >> 4);
    return out + 1;
  }
  if (group.taken == 3) {
    out[0] = static_cast<uint8_t>(group.bits >> 10);
    out[1] = static_cast<uint8_t>(group.bits >> 2);
    return out + 2;
  }
  return out;
}

inline uint64_t count_walk(const uint8_t* in, size_t n) {
  size_t characters = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t value = kReverse[in[i]];
    if (value == kPad) break;
    characters += value < 64;
  }
  return characters;
}

inline void encode_group(const uint8_t* in, uint8_t* out) {
  const uint32_t bits = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
  out[0] = kAlphabet[bits >> 18];
  out[1] = kAlphabet[bits >> 12 & 63];
  out[2] = kAlphabet[bits >> 6 & 63];
  out[3] = kAlphabet[bits & 63];
}

inline void encode_walk(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const int32_t width = line_width(lineWrap);
  // Without breaks the line never fills: n / 3 groups are far fewer than SIZE_MAX.
  const size_t groups_per_line = width > 0 ? static_cast<size_t>(width / 4) : SIZE_MAX;
  size_t groups_left_in_line = groups_per_line;
  const auto end_group = [&] {
    if (--groups_left_in_line == 0) {
      *out++ = '\r';
      *out++ = '\n';
      groups_left_in_line = groups_per_line;
    }
  };
  for (size_t whole = n / 3; whole > 0; --whole) {
    encode_group(in, out);
    in += 3;
    out += 4;
    end_group();
  }
  const size_t rest = n % 3;
  if (rest != 0) {
    const uint8_t last[3] = {in[0], rest == 2 ? in[1] : uint8_t{0}, 0};
    encode_group(last, out);
    out[3] = '=';
    if (rest == 1) out[2] = '=';
    out += 4;
    end_group();
  }
}

}  // namespace scalar
}  // namespace codecs::base64
