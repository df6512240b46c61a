#include "host/define_encoding.h"

#include <atomic>

#include "host/host_interface.h"

namespace {
using DefineEncoding = MIVOstringStruct* (*)(MIVOstringStruct* s, TextEncoding enc);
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
  MIVOUnlockString(s);
  return tagged;
}
