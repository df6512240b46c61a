// DecodeQuotedPrintable's codec accepts every input: exact size, never longer than its input, and
// what it gives survives a round trip of its own.
#include "codecs/quoted_printable.h"
#include "fuzz/fuzz_checks.h"

namespace qp = codecs::quoted_printable;
using namespace fuzz_checks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes = run(qp::decoded_size, qp::decode, data, size);
  require(bytes.size() <= size);
  const Bytes text = run(qp::encoded_size, qp::encode, bytes);
  require(run(qp::decoded_size, qp::decode, text) == bytes);
  return 0;
}
