#pragma once

#include <atomic>

#include "host/own_calls.h"

namespace host_call {
using DefineEncoding = MIVOstringStruct* (*)(MIVOstringStruct* s, TextEncoding enc);
// Filled on first use like a wrapper's slot, and relaxed for the same reason: the host's answer is
// the same for every thread, and the word itself is all that is published.
constinit inline std::atomic<DefineEncoding> gDefineEncoding{};
// The first use: asks the host for the method and keeps the answer.
DefineEncoding load_define_encoding();
}  // namespace host_call

// Hands a decoder's raw result to the host's DefineEncoding global method, which gives back the
// bytes tagged with `enc`, and releases the raw string. Without that method the raw string is the
// result, keeping its one reference.
inline MIVOstringStruct* DefineResultEncoding(MIVOstringStruct* s, TextEncoding enc) {
  host_call::DefineEncoding define = host_call::gDefineEncoding.load(std::memory_order_relaxed);
  if (define == nullptr) [[unlikely]] {
    define = host_call::load_define_encoding();
    if (define == nullptr) return s;
  }
  MIVOstringStruct* tagged = define(s, enc);
  host_call::unlock_string(s);
  return tagged;
}
