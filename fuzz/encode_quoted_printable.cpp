// EncodeQuotedPrintable's codec: exact size, 7-bit text with no line over 76 characters, no bare
// CR or LF, no soft break at the end, the reference walk's bytes, the same from every kernel
// level and from the one-pass short encoders of every level within their room, and a round trip
// through the decoder.
#include "codecs/quoted_printable.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace qp = codecs::quoted_printable;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes text = run(qp::encoded_size, qp::encode, data, size);
  require(text == reference::walked(reference::quoted_printable_encode, data, size));
  const auto written_short = [&](size_t (*write)(const uint8_t*, size_t, uint8_t*)) {
    const reference::Outcome outcome = reference::run_short(write, data, size, qp::kShortEncoder.room);
    return outcome.fault.empty() && outcome.bytes == text;
  };
  const bool short_input = size < qp::kShortEncoder.below;
  if (short_input) require(written_short(qp::kShortEncoder.write));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::quoted_printable_kernels(level);
    require(run(kernels.encoded_size, kernels.encode, data, size) == text);
    if (short_input && size >= qp::kShortEncodeWalkBelow) require(written_short(kernels.encode_short));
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
