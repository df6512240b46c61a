// DecodeBase64's codec accepts every input: exact size, at most 3 bytes per 4 input bytes, the
// reference walk's bytes, the same from every kernel level (in one pass too, below the glue's
// limit for that), and what it gives survives a round trip of its own.
#include "codecs/base64.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace b64 = codecs::base64;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = run(b64::decoded_size, b64::decode, data, size);
  require(bytes.size() <= 3 * size / 4);
  require(bytes == reference::walked(reference::base64_decode, data, size));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::base64_kernels(level);
    const auto count = [&](const uint8_t* in, size_t n) {
      return 3 * kernels.alphabet_characters(in, n) / 4;
    };
    require(run(count, kernels.decode, data, size) == bytes);
    if (size < b64::kShortDecoder.below) {
      const reference::Outcome one_pass =
          reference::run_short(kernels.decode_short, data, size, b64::kShortDecoder.room);
      require(one_pass.fault.empty() && one_pass.bytes == bytes);
    }
  }
  const Bytes text =
      run([](const uint8_t*, size_t n) { return b64::encoded_size(n, 76); },
          [](const uint8_t* in, size_t n, uint8_t* out) { b64::encode(in, n, 76, out); }, bytes);
  require(run(b64::decoded_size, b64::decode, text) == bytes);
  return 0;
}
