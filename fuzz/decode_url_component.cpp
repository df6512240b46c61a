// DecodeURLComponent's codec accepts every input: exact size, never longer than its input, the
// reference walk's bytes, the same from every kernel level and from the one-pass short decoder within its
// room, and what it gives survives a round trip of its own.
#include "codecs/url_component.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace url = codecs::url_component;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = run(url::decoded_size, url::decode, data, size);
  require(bytes == reference::walked(reference::url_decode, data, size));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::url_component_kernels(level);
    require(run(kernels.decoded_size, kernels.decode, data, size) == bytes);
  }
  require_short_writer(url::kShortDecoder, data, size, bytes);
  require(bytes.size() <= size);
  const Bytes text = run(url::encoded_size, url::encode, bytes);
  require(run(url::decoded_size, url::decode, text) == bytes);
  return 0;
}
