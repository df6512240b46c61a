#include "codecs/base64.h"

#include <atomic>
#include <cstring>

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

// The text ends at the first "=": nothing after it is ever looked at.
size_t text_end(const uint8_t* in, size_t n) {
  if (n == 0) return 0;  // an empty range may be (null, 0), which memchr must not be given
  const void* pad = std::memchr(in, '=', n);
  return pad != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(pad) - in) : n;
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

uint64_t decoded_size(const uint8_t* in, size_t n) {
  uint8_t scratch[256];
  const uint8_t* table = table_for_call(scratch);
  const size_t end = text_end(in, n);
  uint64_t characters = 0;
  for (size_t i = 0; i < end; ++i) characters += table[in[i]] != kNotAlphabet;
  return 3 * characters / 4;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t scratch[256];
  const uint8_t* table = table_for_call(scratch);
  const size_t end = text_end(in, n);
  uint32_t bits = 0;
  int taken = 0;
  for (size_t i = 0; i < end; ++i) {
    const uint8_t value = table[in[i]];
    if (value == kNotAlphabet) continue;
    bits = bits << 6 | value;
    if (++taken == 4) {
      out[0] = static_cast<uint8_t>(bits >> 16);
      out[1] = static_cast<uint8_t>(bits >> 8);
      out[2] = static_cast<uint8_t>(bits);
      out += 3;
      bits = 0;
      taken = 0;
    }
  }
  // A short last group gives what its bits cover; its leftover low bits and a lone character drop.
  if (taken == 2) {
    out[0] = static_cast<uint8_t>(bits >> 4);
  } else if (taken == 3) {
    out[0] = static_cast<uint8_t>(bits >> 10);
    out[1] = static_cast<uint8_t>(bits >> 2);
  }
}

const uint8_t* built_decode_table() {
  return gDecodeTableState.load(std::memory_order_acquire) == kBuilt ? gDecodeTable : nullptr;
}

}  // namespace codecs::base64
