// The glue every method routine shares: the codec never sees a host string, the glue never sees a
// byte.
#pragma once

#include <cstdint>

#include "host/define_encoding.h"
#include "host/host_interface.h"

namespace plugin {

// Takes a reference on `data`, counts the result, asks the host for a string of exactly that size,
// has `write` fill it and releases `data`. Gives null, with nothing written, when the result would
// not fit the host's signed 32-bit length or the host gives no string.
template <class Count, class Write>
MIVOstringStruct* transform_string(MIVOstringStruct* data, Count count, Write write) {
  MIVOLockString(data);
  const auto* in = reinterpret_cast<const uint8_t*>(data->CString());
  const size_t n = data->Length();
  const uint64_t size = count(in, n);
  MIVOstringStruct* result = size <= uint64_t{INT32_MAX} ? MIVOBuildString(nullptr, static_cast<int>(size)) : nullptr;
  if (result != nullptr) write(in, n, reinterpret_cast<uint8_t*>(result->CString()), static_cast<size_t>(size));
  MIVOUnlockString(data);
  return result;
}

// Encoder results are plain ASCII.
inline MIVOstringStruct* tagged_ascii(MIVOstringStruct* result) {
  if (result != nullptr) MIVOSetStringEncoding(result, kMIVOEncodingASCII);
  return result;
}

// Decoder results take the caller's encoding through the host.
inline MIVOstringStruct* with_encoding(MIVOstringStruct* result, TextEncoding encoding) {
  return result != nullptr ? DefineResultEncoding(result, encoding) : nullptr;
}

// For codecs whose count and write take the input alone.
template <uint64_t (*Count)(const uint8_t*, size_t), void (*Write)(const uint8_t*, size_t, uint8_t*)>
MIVOstringStruct* transform_string(MIVOstringStruct* data) {
  return transform_string(data, Count, [](const uint8_t* in, size_t n, uint8_t* out, size_t) { Write(in, n, out); });
}

}  // namespace plugin
