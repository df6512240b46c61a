// What the quoted-printable and URL component codecs share: the hex digits of an escape both
// ways, and the sinks that let one walk both count and write. The vector kernels inline these too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/always_inline.h"

namespace codecs::escape_walk {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Raw arrays in structs rather than std::array: GCC does not inline std::array's accessors into
// functions with a target attribute.

// Digit value of a hex digit in either case; any other byte counts 0, which is how malformed
// escapes decode.
struct HexValues {
  uint8_t of[256];
};
constexpr HexValues kHexValues = [] {
  HexValues values{};
  for (unsigned d = 0; d < 10; ++d) values.of['0' + d] = static_cast<uint8_t>(d);
  for (unsigned d = 0; d < 6; ++d) {
    values.of['A' + d] = static_cast<uint8_t>(10 + d);
    values.of['a' + d] = static_cast<uint8_t>(10 + d);
  }
  return values;
}();

QUORVANE_INLINE uint8_t escaped_byte(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(kHexValues.of[high] << 4 | kHexValues.of[low]);
}

// `marker` and the two upper-case digits of b in memory order in the low three bytes, so that an
// escape is one store.
constexpr uint32_t escape_piece(uint8_t marker, unsigned b) {
  return marker | uint32_t(uint8_t(kUpperHex[b >> 4])) << 8 | uint32_t(uint8_t(kUpperHex[b & 15])) << 16;
}

// The sink lets counting and writing run the very same walk, so the size asked for up front can
// never drift from the bytes actually written. A walk that has already stored bytes at `out`
// moves past them with skip(). `Count` is 32-bit wherever the caller knows the count fits: a
// 64-bit count takes two registers and a carry on every step of a 32-bit build.
template <class Count>
struct CountingSink {
  static constexpr bool kWrites = false;
  Count count = 0;
  QUORVANE_INLINE void put(uint8_t) { ++count; }
  QUORVANE_INLINE void put3(uint8_t, uint8_t, uint8_t) { count += 3; }
  QUORVANE_INLINE void copy(const uint8_t*, size_t len) { count += len; }
  QUORVANE_INLINE void skip(size_t len) { count += len; }
};

struct WritingSink {
  static constexpr bool kWrites = true;
  uint8_t* out;
  QUORVANE_INLINE void put(uint8_t b) { *out++ = b; }
  QUORVANE_INLINE void put3(uint8_t a, uint8_t b, uint8_t c) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out += 3;
  }
  // Exact: an output has no room to spare past its count. From four bytes on, the last word
  // overlaps the one before it rather than leaving bytes to copy one by one.
  QUORVANE_INLINE void copy(const uint8_t* from, size_t len) {
    if (len >= 4) {
      for (size_t k = 0; k + 4 < len; k += 4) __builtin_memcpy(out + k, from + k, 4);
      __builtin_memcpy(out + len - 4, from + len - 4, 4);
    } else {
      for (size_t k = 0; k < len; ++k) out[k] = from[k];
    }
    out += len;
  }
  QUORVANE_INLINE void skip(size_t len) { out += len; }
};

}  // namespace codecs::escape_walk
