// Every codec direction takes an empty range as (null, 0), as an empty vector hands it over.
#include <gtest/gtest.h>

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"

namespace {

namespace b64 = codecs::base64;
namespace qp = codecs::quoted_printable;
namespace url = codecs::url_component;

// These two give the base64 encoder the signatures the table's function pointers need:
// encoded_size takes no input pointer, and both calls want a line wrap, fixed here at 76.
uint64_t base64_encoded_size(const uint8_t*, size_t n) { return b64::encoded_size(n, 76); }
void base64_encode(const uint8_t* in, size_t n, uint8_t* out) { b64::encode(in, n, 76, out); }

TEST(CodecRanges, EmptyRangeAtNull) {
  const struct {
    const char* name;
    uint64_t (*count)(const uint8_t*, size_t);
    void (*write)(const uint8_t*, size_t, uint8_t*);
  } directions[] = {
      {"base64 encode", base64_encoded_size, base64_encode},
      {"base64 decode", b64::decoded_size, b64::decode},
      {"quoted-printable encode", qp::encoded_size, qp::encode},
      {"quoted-printable decode", qp::decoded_size, qp::decode},
      {"URL encode", url::encoded_size, url::encode},
      {"URL decode", url::decoded_size, url::decode},
  };
  // The trace names the direction, since every row fails on the same few lines.
  for (const auto& direction : directions) {
    SCOPED_TRACE(direction.name);
    EXPECT_EQ(direction.count(nullptr, 0), 0u);
    // A marker byte stands in for the output. The count is 0, so a writer that stores even one
    // byte, such as a terminator or a line break, changes 0xA5.
    uint8_t out = 0xA5;
    direction.write(nullptr, 0, &out);
    EXPECT_EQ(out, 0xA5);
  }
}

}  // namespace
