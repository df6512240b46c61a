#include "host/define_encoding.h"

namespace host_call {

DefineEncoding load_define_encoding() {
  // The declaration is matched by the host byte for byte.
  const auto define = reinterpret_cast<DefineEncoding>(
      MIVOLoadGlobalMethod(nullptr, "DefineEncoding( s as String, enc as TextEncoding ) as String"));
  gDefineEncoding.store(define, std::memory_order_relaxed);
  return define;
}

}  // namespace host_call
