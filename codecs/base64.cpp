#include "codecs/base64.h"

#include <atomic>
#include <cstring>

#include "codecs/x86/dispatch.h"

namespace codecs::base64 {
namespace {

// The reverse table is built on first use without a lock. Exactly one thread wins the right to
// build it; a thread that finds it being built uses a copy of its own for that call rather than
// wait, so no reader ever sees the shared table half written.
enum TableState : uint8_t { kUnbuilt, kBuilding, kBuilt };
uint8_t gDecodeTable[256];
std::atomic<uint8_t> gDecodeTableState{kUnbuilt};

void fill_decode_table(uint8_t* table) {
  std::memset(table, kNotAlphabet, 256);
  for (uint8_t value = 0; value < 64; ++value) table[static_cast<uint8_t>(kAlphabet[value])] = value;
}

// Decoding reads the table only through this; `scratch` backs the rare call that races the build.
// Every path that hands out the shared table has read kBuilt with acquire ordering, pairing with the
// builder's release store, so the table's bytes are seen complete. Winning the exchange needs no
// ordering (the winner reads nothing another thread wrote); losing it may read kBuilt, so it
// acquires.
const uint8_t* table_for_call(uint8_t* scratch) {
  uint8_t state = gDecodeTableState.load(std::memory_order_acquire);
  if (state == kBuilt) return gDecodeTable;
  if (state == kUnbuilt && gDecodeTableState.compare_exchange_strong(state, kBuilding, std::memory_order_relaxed,
                                                                     std::memory_order_acquire)) {
    fill_decode_table(gDecodeTable);
    gDecodeTableState.store(kBuilt, std::memory_order_release);
    return gDecodeTable;
  }
  if (state == kBuilt) return gDecodeTable;  // the failed exchange saw the build finish
  fill_decode_table(scratch);
  return scratch;
}

// The text ends at the first "=": nothing after it is ever looked at. An empty range may come with
// a null pointer, which memchr must not get.
size_t text_end(const uint8_t* in, size_t n) {
  if (n == 0) return 0;
  const void* pad = std::memchr(in, '=', n);
  return pad != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(pad) - in) : n;
}

// Below this many input bytes (beyond a first whole line, for the encoder) a kernel would spend
// more on its set-up and tail than it saves.
constexpr size_t kKernelMinimum = 32;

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

inline void encode_group(const uint8_t* in, uint8_t* out) {
  const uint32_t bits = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
  out[0] = kAlphabet[bits >> 18];
  out[1] = kAlphabet[bits >> 12 & 63];
  out[2] = kAlphabet[bits >> 6 & 63];
  out[3] = kAlphabet[bits & 63];
}

}  // namespace

int32_t line_width(int32_t lineWrap) {
  const int32_t width = lineWrap & ~3;
  return width > 0 ? width : 0;
}

uint64_t encoded_size(size_t n, int32_t lineWrap) {
  const uint64_t characters = 4 * ((uint64_t{n} + 2) / 3);
  const int32_t width = line_width(lineWrap);
  return width > 0 ? characters + 2 * (characters / width) : characters;
}

[[gnu::flatten]] void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const size_t line_bytes = static_cast<size_t>(line_width(lineWrap)) / 4 * 3;
  if (n < line_bytes + kKernelMinimum) return scalar::encode(in, n, lineWrap, out);
  kernel_encode(in, n, lineWrap, out);
}

[[gnu::flatten]] uint64_t decoded_size(const uint8_t* in, size_t n) {
  const uint64_t characters = n < kKernelMinimum ? scalar::alphabet_characters(in, n) : kernel_alphabet_characters(in, n);
  return 3 * characters / 4;
}

[[gnu::flatten]] void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kKernelMinimum) return scalar::decode(in, n, out);
  kernel_decode(in, n, out);
}

const uint8_t* built_decode_table() {
  return gDecodeTableState.load(std::memory_order_acquire) == kBuilt ? gDecodeTable : nullptr;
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
  uint8_t scratch[256];
  const uint8_t* table = table_for_call(scratch);
  const size_t end = text_end(in, n);
  uint64_t characters = 0;
  for (size_t i = 0; i < end; ++i) characters += table[in[i]] != kNotAlphabet;
  return characters;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t scratch[256];
  const uint8_t* table = table_for_call(scratch);
  const uint8_t* const end = in + text_end(in, n);
  GroupInHand group;
  for (; in != end; ++in) {
    const uint8_t value = table[*in];
    if (value != kNotAlphabet && take_character(group, value, out)) out += 3;
  }
  // A short last group gives what its bits cover; its leftover low bits and a lone character drop.
  if (group.taken == 2) {
    out[0] = static_cast<uint8_t>(group.bits >> 4);
  } else if (group.taken == 3) {
    out[0] = static_cast<uint8_t>(group.bits >> 10);
    out[1] = static_cast<uint8_t>(group.bits >> 2);
  }
}

size_t decode_split_group(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t scratch[256];
  const uint8_t* table = table_for_call(scratch);
  GroupInHand group;
  for (size_t i = 0; i < n && in[i] != '='; ++i) {
    const uint8_t value = table[in[i]];
    if (value != kNotAlphabet && take_character(group, value, out)) return i + 1;
  }
  return 0;
}

}  // namespace scalar
}  // namespace codecs::base64
