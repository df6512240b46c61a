// DecodeQuotedPrintable's codec accepts every input: exact size, never longer than its input, the
// reference walk's bytes, the same from every kernel level and from the one-pass short decoder
// within its room, and what it gives survives a round trip of its own.
#include "codecs/quoted_printable.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace qp = codecs::quoted_printable;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = run(qp::decoded_size, qp::decode, data, size);
  require(bytes == reference::walked(reference::quoted_printable_decode, data, size));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::quoted_printable_kernels(level);
    require(run(kernels.decoded_size, kernels.decode, data, size) == bytes);
  }
  require_short_writer(qp::kShortDecoder, data, size, bytes);
  require(bytes.size() <= size);
  const Bytes text = run(qp::encoded_size, qp::encode, bytes);
  require(run(qp::decoded_size, qp::decode, text) == bytes);
  return 0;
}
