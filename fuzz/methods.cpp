// The six registered methods end to end on the stand-in host with its audits on: references given
// back, one string built, guards intact, the encoders' tag, the decoders' hand-off, and the same
// bytes as the codec on its own. Encoder results also go back through their decoder.
//
// Input: a method byte (its low bits pick the method in registration order; 0x80 passes nil), an
// argument byte (EncodeBase64's signed line width, or a decoder's encoding, 0 for nil), the data.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "fuzz/fuzz_checks.h"
#include "standin/host.h"

using namespace fuzz_checks;

namespace {

standin::Host* gHost = nullptr;

// What the method's codec gives for `in` on its own.
Bytes expected_bytes(size_t method, int32_t lineWrap, const Bytes& in) {
  namespace b64 = codecs::base64;
  namespace qp = codecs::quoted_printable;
  namespace url = codecs::url_component;
  switch (method) {
    case 0:
      return run([&](const uint8_t*, size_t n) { return b64::encoded_size(n, lineWrap); },
                 [&](const uint8_t* i, size_t n, uint8_t* out) { b64::encode(i, n, lineWrap, out); }, in);
    case 1: return run(b64::decoded_size, b64::decode, in);
    case 2: return run(qp::encoded_size, qp::encode, in);
    case 3: return run(qp::decoded_size, qp::decode, in);
    case 4: return run(url::encoded_size, url::encode, in);
    default: return run(url::decoded_size, url::decode, in);
  }
}

// Calls the method, requires a clean audit and one new string, and hands back the result's bytes
// and tag, leaving the host with no strings but those it had.
Bytes call_audited(size_t method, MIVOstringStruct* data, standin::MethodArgument argument,
                   uint32_t* encoding) {
  const standin::Host::Call call = gHost->call(*gHost->registered[method], data, argument);
  gHost->clear_events();
  require(call.faults.empty());
  require(call.result != nullptr && call.strings_built == 1);
  const std::string bytes = gHost->strings.bytes(call.result);
  *encoding = gHost->strings.encoding(call.result);
  gHost->strings.unlock(call.result);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHost = new standin::Host();
  std::string error;
  if (!gHost->load(QUORVANE_PLUGIN, &error) || !gHost->enter(&error) || gHost->registered.size() != 6) {
    std::fprintf(stderr, "cannot set up the plug-in: %s\n", error.c_str());
    std::abort();
  }
  gHost->clear_events();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t method = (data[0] & 0x7F) % 6;
  const bool encoder = method % 2 == 0;
  standin::MethodArgument argument;
  argument.integer = static_cast<int8_t>(data[1]);
  const size_t encoding_choice = data[1] % (std::size(standin::kEncodings) + 1);
  if (!encoder && encoding_choice > 0) argument.encoding = &standin::kEncodings[encoding_choice - 1];

  if (data[0] & 0x80) {
    const standin::Host::Call call = gHost->call(*gHost->registered[method], nullptr, argument);
    require(call.result == nullptr && call.faults.empty() && gHost->events.empty());
    return 0;
  }

  const Bytes in(data + 2, data + size);
  MIVOstringStruct* s = gHost->strings.create(in.data(), in.size(), standin::kNoEncoding);
  uint32_t encoding = 0;
  const Bytes result = call_audited(method, s, argument, &encoding);
  gHost->strings.unlock(s);
  require(result == expected_bytes(method, argument.integer, in));
  if (encoder) {
    require(encoding == kMIVOEncodingASCII);
    MIVOstringStruct* text = gHost->strings.create(result.data(), result.size(), encoding);
    require(call_audited(method + 1, text, {}, &encoding) == in);
    require(encoding == standin::kNoEncoding);
    gHost->strings.unlock(text);
  } else {
    require(encoding == (argument.encoding != nullptr ? argument.encoding->code : standin::kNoEncoding));
  }
  require(gHost->strings.live().empty());
  return 0;
}
