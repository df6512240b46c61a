// EncodeBase64's codec: exact size, lines of exactly the width, the reference walk's bytes, the
// same from every kernel level, and a round trip through the decoder. The first byte is the line width
// (signed), the rest the data.
#include "codecs/base64.h"
#include "codecs/x86/dispatch.h"
#include "fuzz/fuzz_checks.h"

namespace b64 = codecs::base64;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t lineWrap = static_cast<int8_t>(data[0]);
  const auto count = [&](const uint8_t*, size_t n) { return b64::encoded_size(n, lineWrap); };
  const Bytes text = run(
      count, [&](const uint8_t* in, size_t n, uint8_t* out) { b64::encode(in, n, lineWrap, out); }, data + 1,
      size - 1);
  const auto walk = [&](const uint8_t* in, size_t n, uint8_t* out) {
    return reference::base64_encode(in, n, lineWrap, out);
  };
  require(text == reference::walked(walk, data + 1, size - 1));
  for (const auto level : kernel_levels()) {
    const auto& kernels = codecs::x86::base64_kernels(level);
    require(run(
                count,
                [&](const uint8_t* in, size_t n, uint8_t* out) { kernels.encode(in, n, lineWrap, out); },
                data + 1, size - 1) == text);
  }
  const size_t width = static_cast<size_t>(b64::line_width(lineWrap));
  const std::vector<size_t> lines = line_lengths(text);
  if (width == 0) {
    require(lines.size() == 1);
  } else {
    for (size_t i = 0; i + 1 < lines.size(); ++i) require(lines[i] == width);
    require(lines.back() < width);
  }
  for (uint8_t c : text)
    require(c == '=' || c == '\r' || c == '\n' || std::memchr(b64::kAlphabet, c, 64) != nullptr);
  const Bytes back = run(b64::decoded_size, b64::decode, text);
  require(back == Bytes(data + 1, data + size));
  return 0;
}
