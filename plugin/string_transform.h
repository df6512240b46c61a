// The glue every method routine shares: the codec never sees a host string, the glue never sees a
// byte. Host routines are reached through host/own_calls.h, inline.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/short_writer.h"
#include "host/define_encoding.h"
#include "host/own_calls.h"

namespace plugin {

// The text of a string the glue knows is not null; its accessors, made to accept null, would test
// again.
inline uint8_t* text_of(MIVOstringStruct* s) { return s->buffer + 1; }

// Asks the host for a string of exactly `size` bytes and has `write` fill it. Gives null, with
// nothing written, when the result would not fit the host's signed 32-bit length or the host gives
// no string.
template <class Write>
MIVOstringStruct* counted_result(const uint8_t* in, size_t n, uint64_t size, Write write) {
  MIVOstringStruct* result =
      size <= uint64_t{INT32_MAX} ? host_call::build_string(nullptr, static_cast<int>(size)) : nullptr;
  if (result != nullptr) write(in, n, text_of(result), static_cast<size_t>(size));
  return result;
}

// Takes a reference on `data`, counts the result, builds it (counted_result) and releases `data`.
template <class Count, class Write>
MIVOstringStruct* transform_string(MIVOstringStruct* data, Count count, Write write) {
  host_call::lock_string(data);
  const uint8_t* in = text_of(data);
  const size_t n = data->length;
  MIVOstringStruct* result = counted_result(in, n, count(in, n), write);
  host_call::unlock_string(data);
  return result;
}

// Copies a short result with overlapping word moves and no library call: up to 24 bytes in at
// most three moves, beyond that a loop of them whose last move overlaps the one before.
inline void copy_short(uint8_t* out, const uint8_t* in, size_t n) {
  const auto move = [&]<size_t kWidth>(size_t at) {
    uint8_t word[kWidth];
    std::memcpy(word, in + at, kWidth);
    std::memcpy(out + at, word, kWidth);
  };
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8) move.template operator()<8>(at);
    move.template operator()<8>(n - 8);
  } else if (n >= 4) {
    move.template operator()<4>(0);
    move.template operator()<4>(n - 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

// As transform_string, for a codec that can also write the result of a short input without
// counting it first: below kShort.below input bytes, kShort.write makes one pass into a buffer on
// the stack and says how long the result is, which is then built and filled with one copy.
// `finish` completes a result written either way (e.g. its terminator).
template <const codecs::ShortWriter& kShort, class Count, class Write, class Finish>
MIVOstringStruct* transform_string_short_first(MIVOstringStruct* data, Count count, Write write,
                                               Finish finish) {
  host_call::lock_string(data);
  const uint8_t* in = text_of(data);
  const size_t n = data->length;
  MIVOstringStruct* result;
  if (n < kShort.below) {
    uint8_t buffer[kShort.room];
    const size_t size = kShort.write(in, n, buffer);
    result = host_call::build_string(nullptr, static_cast<int>(size));
    if (result != nullptr) {
      uint8_t* out = text_of(result);
      copy_short(out, buffer, size);
      finish(out, size);
    }
  } else {
    result = counted_result(in, n, count(in, n),
                            [&](const uint8_t* text, size_t length, uint8_t* out, size_t size) {
                              write(text, length, out);
                              finish(out, size);
                            });
  }
  host_call::unlock_string(data);
  return result;
}

// Encoder results are plain ASCII.
inline MIVOstringStruct* tagged_ascii(MIVOstringStruct* result) {
  if (result != nullptr) host_call::set_string_encoding(result, kMIVOEncodingASCII);
  return result;
}

// Decoder results take the caller's encoding through the host.
inline MIVOstringStruct* with_encoding(MIVOstringStruct* result, TextEncoding encoding) {
  return result != nullptr ? DefineResultEncoding(result, encoding) : nullptr;
}

// For codecs whose result needs nothing more once written.
template <const codecs::ShortWriter& kShort, uint64_t (*Count)(const uint8_t*, size_t),
          void (*Write)(const uint8_t*, size_t, uint8_t*)>
MIVOstringStruct* transform_string_short_first(MIVOstringStruct* data) {
  return transform_string_short_first<kShort>(data, Count, Write, [](uint8_t*, size_t) {});
}

}  // namespace plugin
