// In a process of its own: the reverse table must not exist until the first decoding call.
#include <gtest/gtest.h>

#include "codecs/base64.h"

namespace b64 = codecs::base64;

TEST(Base64DecodeTable, BuiltByTheFirstDecodingCallOnly) {
  uint8_t out[8];
  const uint8_t text[] = "TWFu";
  b64::encoded_size(3, 76);
  b64::encode(text, 3, 76, out);
  EXPECT_EQ(b64::built_decode_table(), nullptr);
  EXPECT_EQ(b64::decoded_size(text, 4), 3u);
  const uint8_t* table = b64::built_decode_table();
  ASSERT_NE(table, nullptr);
  b64::decode(text, 4, out);
  EXPECT_EQ(b64::built_decode_table(), table);
  EXPECT_EQ(table[uint8_t('u')], 46);
}
