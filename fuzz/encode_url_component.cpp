// EncodeURLComponent's codec: exact size, only unreserved bytes and upper-case escapes, the
// reference walk's bytes, the same from every kernel level and from the one-pass short encoder within its
// room, and a round trip through the decoder.
#include "codecs/url_component.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace url = codecs::url_component;
using namespace fuzz_checks;

namespace {
bool unreserved(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}
bool upper_hex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes text = run(url::encoded_size, url::encode, data, size);
  require(text == reference::walked(reference::url_encode, data, size));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::url_component_kernels(level);
    require(run(kernels.encoded_size, kernels.encode, data, size) == text);
  }
  require_short_writer(url::kShortEncoder, data, size, text);
  size_t escapes = 0;
  for (size_t i = 0; i < size; ++i) escapes += !unreserved(data[i]);
  require(text.size() == size + 2 * escapes);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      require(i + 2 < text.size() && upper_hex(text[i + 1]) && upper_hex(text[i + 2]));
      i += 2;
    } else {
      require(unreserved(text[i]));
    }
  }
  require(run(url::decoded_size, url::decode, text) == Bytes(data, data + size));
  return 0;
}
