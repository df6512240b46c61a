#include "codecs/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference/walks.h"
#include "tests/codec_harness.h"

namespace b64 = codecs::base64;
using codec_harness::repeat;
using namespace std::string_literals;

namespace {

std::string encode(const std::string& s, int lineWrap) {
  return codec_harness::run(
      [&](const uint8_t*, size_t n) { return b64::encoded_size(n, lineWrap); },
      [&](const uint8_t* in, size_t n, uint8_t* out) { b64::encode(in, n, lineWrap, out); }, s);
}

// A short text is also decoded by the one pass without a count.
std::string decode(const std::string& s) {
  return codec_harness::run(b64::decoded_size, b64::decode, b64::kShortDecoder, s);
}

// Text of alphabet characters only, the longest decoding for its length, at every length through and
// well past the one-pass writer's limit.
TEST(Base64Decode, AlphabetTextAtEveryLengthMatchesReferenceWalk) {
  std::string alphabet;
  while (alphabet.size() < 300) alphabet += b64::kAlphabet;
  for (size_t n = 0; n <= 300; ++n) {
    const std::string text = alphabet.substr(0, n);
    EXPECT_EQ(decode(text), codec_harness::walked(reference::base64_decode, text)) << text;
  }
}

// Text with line ends, foreign bytes and a late "=" at every length through and past the sizes
// from which the count and decoding kernels of each level take over (the count's short walks up
// to 256 bytes).
TEST(Base64Decode, MixedTextAtEveryLengthMatchesReferenceWalk) {
  std::string text;
  while (text.size() < 280)
    text +=
        "QUJD+/9z\r\nZ-m9v YmFy*\x80"
        "eHl6\t";
  text += "==QUJD";
  for (size_t n = 0; n <= text.size(); ++n) {
    const std::string cut = text.substr(0, n);
    EXPECT_EQ(decode(cut), codec_harness::walked(reference::base64_decode, cut)) << n;
  }
}

TEST(Base64Encode, GroupsPaddingAndLineBreaks) {
  struct Case {
    std::string input;
    int lineWrap;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", 76, ""},
      {"hello", 76, "aGVsbG8="},
      {"M", 76, "TQ=="},
      {"Ma", 76, "TWE="},
      {"Man", 76, "TWFu"},
      {"\xff\xfe\xfd", 76, "//79"},
      {"\0"s, 76, "AA=="},
      // A break follows every full line, the last one included, and never a short last line.
      {"abc", 4, "YWJj\r\n"},
      {"abcdefg", 8, "YWJjZGVm\r\nZw=="},
      {"abcdefghi", 7, "YWJj\r\nZGVm\r\nZ2hp\r\n"},
      // Widths round down to a multiple of 4; below 4 there are no breaks at all.
      {"abcdef", 5, "YWJj\r\nZGVm\r\n"},
      {"abcdef", 6, "YWJj\r\nZGVm\r\n"},
      {"abcdef", 7, "YWJj\r\nZGVm\r\n"},
      {"abcdef", 3, "YWJjZGVm"},
      {"abcdef", 1, "YWJjZGVm"},
      {"abcdef", 0, "YWJjZGVm"},
      {"abcdef", -1, "YWJjZGVm"},
      {"abcdef", -4, "YWJjZGVm"},
      {"abcdef", INT32_MIN, "YWJjZGVm"},
      {"abcdef", INT32_MAX, "YWJjZGVm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input) + " lineWrap " + std::to_string(c.lineWrap));
    EXPECT_EQ(encode(c.input, c.lineWrap), c.expected);
  }
}

TEST(Base64Encode, LineLengthsAtTheWidthEdges) {
  // 54 bytes fill 72 characters, 57 exactly one 76-character line, 58 spill 4 characters over.
  EXPECT_EQ(encode(repeat(54, "a"), 76).size(), 72u);
  const std::string full = encode(repeat(57, "a"), 76);
  EXPECT_EQ(full.size(), 78u);
  EXPECT_EQ(full.substr(76), "\r\n");
  const std::string spill = encode(repeat(58, "a"), 76);
  EXPECT_EQ(spill.size(), 82u);
  EXPECT_EQ(spill.substr(76, 2), "\r\n");
  // 75 breaks after 72 characters.
  const std::string narrow = encode(repeat(60, "a"), 75);
  EXPECT_EQ(narrow.size(), 82u);
  EXPECT_EQ(narrow.substr(72, 2), "\r\n");
}

TEST(Base64Encode, SizeNeedsNoInputAndDoesNotWrap) {
  // 3 GiB of input: 4 GiB of characters plus breaks, beyond any 32-bit count.
  const size_t n = size_t{3} << 30;
  EXPECT_EQ(b64::encoded_size(n, 0), uint64_t{4} << 30);
  EXPECT_EQ(b64::encoded_size(n, 76), (uint64_t{4} << 30) + 2 * ((uint64_t{4} << 30) / 76));
}

TEST(Base64Decode, TolerantRules) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"=", ""},
      {"=QUJD", ""},
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},
      {"QUJD\r\nREVG", "ABCDEF"},
      {"aG\0VsbG8="s, "hello"},
      {"a\tG V\x80sb\nG8", "hello"},
      {"a-GV_sbG8", "hello"},
      // The first "=" ends the text, whatever follows.
      {"Zm9v=YmFy", "foo"},
      {"aGVsbG8=aGVsbG8=", "hello"},
      // Short last groups give what their bits cover; a lone character is dropped.
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYg", "foob"},
      {"Zm9vY", "foo"},
      {"A", ""},
      {"a===", ""},
      {"AB=C", "\0"s},
      {"QR==", "A"},
      {"QQ==", "A"},
      {"////", "\xff\xff\xff"},
      {"AAAA", "\0\0\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(decode(c.input), c.expected);
  }
}

TEST(Base64Decode, EveryByteOutsideTheAlphabetIsSkippedAndOnlyEqualsEndsTheText) {
  const std::string alphabet = b64::kAlphabet;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (alphabet.find(c) != std::string::npos) continue;
    SCOPED_TRACE("byte " + std::to_string(byte));
    EXPECT_EQ(decode(std::string("QU") + c + "JD"), c == '=' ? "A" : "ABC");
  }
}

// Long text, unwrapped and in CR LF lines, through the codec the methods call at this run's level.
TEST(Base64Decode, LongTextGivesTheReferenceBytes) {
  for (const size_t length : {5000, 9000, 40000}) {
    std::string alphabet;
    while (alphabet.size() < length) alphabet += b64::kAlphabet;
    alphabet.resize(length);
    for (const std::string& text : {std::string(length, 'A'), alphabet, encode(alphabet, 76)}) {
      SCOPED_TRACE(std::to_string(text.size()) + " bytes from " + text.substr(0, 8));
      const std::string decoded = decode(text);
      const auto walked = reference::walked(reference::base64_decode,
                                            reinterpret_cast<const uint8_t*>(text.data()), text.size());
      ASSERT_EQ(decoded, std::string(walked.begin(), walked.end()));
    }
  }
}

TEST(Base64RoundTrip, RandomBytesAtEveryWidth) {
  std::mt19937 random(76);
  for (int trial = 0; trial < 400; ++trial) {
    std::string data(random() % 300, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const int lineWrap = static_cast<int>(random() % 90) - 8;
    SCOPED_TRACE("length " + std::to_string(data.size()) + " lineWrap " + std::to_string(lineWrap));
    const std::string text = encode(data, lineWrap);
    const int width = b64::line_width(lineWrap);
    // Every line but a short last one holds exactly the width.
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      ASSERT_EQ(static_cast<int>(end - start), width);
    ASSERT_TRUE(width == 0 ? start == 0 : static_cast<int>(text.size() - start) < width);
    ASSERT_EQ(decode(text), data);
  }
}

}  // namespace
