// EncodeQuotedPrintable's codec: exact size, 7-bit text with no line over 76 characters, no bare
// CR or LF, no soft break at the end, the reference walk's bytes, the same from every kernel
// level, and a round trip through the decoder.
#include "codecs/quoted_printable.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace qp = codecs::quoted_printable;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes text = run(qp::encoded_size, qp::encode, data, size);
  require(text == reference::walked(reference::quoted_printable_encode, data, size));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::quoted_printable_kernels(level);
    require(run(kernels.encoded_size, kernels.encode, data, size) == text);
  }
  for (size_t length : line_lengths(text)) require(length <= 76);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    require((c >= 32 && c <= 126) || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
            (c == '\n' && i > 0 && text[i - 1] == '\r'));
  }
  require(text.size() < 3 || !(text[text.size() - 3] == '=' && text[text.size() - 2] == '\r'));
  require(run(qp::decoded_size, qp::decode, text) == Bytes(data, data + size));
  return 0;
}
