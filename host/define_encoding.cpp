#include "host/define_encoding.h"

#include <atomic>

#include "host/own_calls.h"

namespace {
using DefineEncoding = MIVOstringStruct* (*)(MIVOstringStruct* s, TextEncoding enc);
// Filled on first use like a wrapper's slot, and relaxed for the same reason: the host's answer is
// the same for every thread, and the word itself is all that is published.
constinit std::atomic<DefineEncoding> gDefineEncoding{};
}  // namespace

MIVOstringStruct* DefineResultEncoding(MIVOstringStruct* s, TextEncoding enc) {
  DefineEncoding define = gDefineEncoding.load(std::memory_order_relaxed);
  if (define == nullptr) {
    // The declaration is matched by the host byte for byte.
    define = reinterpret_cast<DefineEncoding>(
        MIVOLoadGlobalMethod(nullptr, "DefineEncoding( s as String, enc as TextEncoding ) as String"));
    gDefineEncoding.store(define, std::memory_order_relaxed);
    if (define == nullptr) return s;
  }
  MIVOstringStruct* tagged = define(s, enc);
  host_call::unlock_string(s);
  return tagged;
}
