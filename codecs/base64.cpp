#include "codecs/base64.h"

#include "codecs/x86/dispatch.h"

namespace codecs::base64 {
namespace {

// The reverse table: the 6-bit value of each alphabet byte, kPad for "=", where the text ends, and
// kForeign for every other byte, which decoding skips. Made by the compiler, so reading it needs no
// check of any kind.
constexpr uint8_t kPad = 0x40;
constexpr uint8_t kForeign = 0x80;
struct ReverseTable {
  uint8_t value[256];
  constexpr uint8_t operator[](uint8_t byte) const { return value[byte]; }
};
constexpr ReverseTable make_reverse_table() {
  ReverseTable table{};
  for (uint8_t& value : table.value) value = kForeign;
  table.value[static_cast<uint8_t>('=')] = kPad;
  for (uint8_t value = 0; value < 64; ++value) table.value[static_cast<uint8_t>(kAlphabet[value])] = value;
  return table;
}
constexpr ReverseTable kReverse = make_reverse_table();

// Below this many input bytes (beyond a first whole line, for the encoder) a kernel would spend
// more on its set-up and tail than it saves.
constexpr size_t kKernelMinimum = kShortText;

// The kernel calls stay out of line while the scalar code inlines into the public functions
// (`flatten`), so that small inputs pay no more than a compare for the choice.
[[gnu::noinline]] void kernel_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  x86::base64_kernels().encode(in, n, lineWrap, out);
}
[[gnu::noinline]] uint64_t kernel_alphabet_characters(const uint8_t* in, size_t n) {
  return x86::base64_kernels().alphabet_characters(in, n);
}
[[gnu::noinline]] void kernel_decode(const uint8_t* in, size_t n, uint8_t* out) {
  x86::base64_kernels().decode(in, n, out);
}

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

inline void encode_group(const uint8_t* in, uint8_t* out) {
  const uint32_t bits = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
  out[0] = kAlphabet[bits >> 18];
  out[1] = kAlphabet[bits >> 12 & 63];
  out[2] = kAlphabet[bits >> 6 & 63];
  out[3] = kAlphabet[bits & 63];
}

}  // namespace

[[gnu::flatten]] void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const size_t line_bytes = static_cast<size_t>(line_width(lineWrap)) / 4 * 3;
  if (n < line_bytes + kKernelMinimum) return scalar::encode(in, n, lineWrap, out);
  kernel_encode(in, n, lineWrap, out);
}

[[gnu::flatten]] uint64_t decoded_size(const uint8_t* in, size_t n) {
  // At most n characters: the count and its scaling fit 32 bits.
  const size_t characters = static_cast<size_t>(n < kKernelMinimum ? scalar::alphabet_characters(in, n)
                                                                   : kernel_alphabet_characters(in, n));
  return 3 * (characters / 4) + 3 * (characters % 4) / 4;
}

[[gnu::flatten]] void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kKernelMinimum) return scalar::decode(in, n, out);
  kernel_decode(in, n, out);
}

[[gnu::flatten]] size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return static_cast<size_t>(decode_walk(in, n, out) - out);
}

namespace scalar {

void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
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

uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  size_t characters = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t value = kReverse[in[i]];
    if (value == kPad) break;
    characters += value < 64;
  }
  return characters;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) { decode_walk(in, n, out); }

size_t decode_split_group(const uint8_t* in, size_t n, uint8_t* out) {
  GroupInHand group;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t value = kReverse[in[i]];
    if (value == kPad) break;
    if (value < 64 && take_character(group, value, out)) return i + 1;
  }
  return 0;
}

}  // namespace scalar
}  // namespace codecs::base64
