#include "codecs/url_component.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference/walks.h"
#include "tests/codec_harness.h"

namespace uc = codecs::url_component;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The codec as the glue runs it: count, then write into a buffer of exactly that size.
Bytes run(uint64_t (*size_of)(const uint8_t*, size_t), void (*write)(const uint8_t*, size_t, uint8_t*),
          const Bytes& input) {
  return bytes(codec_harness::run(size_of, write, text(input)));
}

// Short inputs are also written by the one pass without a count.
Bytes encode(const Bytes& in) {
  return bytes(codec_harness::run(uc::encoded_size, uc::encode, uc::kShortEncoder, text(in)));
}
Bytes decode(const Bytes& in) {
  return bytes(codec_harness::run(uc::decoded_size, uc::decode, uc::kShortDecoder, text(in)));
}

const std::string kPassThroughBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";

std::string upper_escape(unsigned v) {
  const char* digits = "0123456789ABCDEF";
  return std::string{'%', digits[v >> 4], digits[v & 15]};
}

struct Case {
  Bytes input;
  Bytes expected;
};

TEST(UrlComponentEncode, ExampleStrings) {
  const Case cases[] = {
      {{}, {}},
      {bytes("Hello, World! ~x"), bytes("Hello%2C%20World%21%20%7Ex")},
      {bytes("AZaz09-_."), bytes("AZaz09-_.")},
      {bytes("~!*'()"), bytes("%7E%21%2A%27%28%29")},
      {bytes(" +%/"), bytes("%20%2B%25%2F")},
      {{0x00, 0x7F, 0x80, 0xFF}, bytes("%00%7F%80%FF")},
      {{0xC3, 0xA9}, bytes("%C3%A9")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.input), c.expected) << std::string(c.input.begin(), c.input.end());
  }
}

// Every byte value alone: the 65 pass-through bytes come back as themselves,
// the other 191 as "%" and two upper-case digits.
TEST(UrlComponentEncode, EveryByteValueEitherPassesOrIsEscapedUpperCase) {
  int passed = 0;
  for (unsigned v = 0; v < 256; ++v) {
    const bool passes = kPassThroughBytes.find(static_cast<char>(v)) != std::string::npos;
    passed += passes;
    const Bytes expected = passes ? Bytes{static_cast<uint8_t>(v)} : bytes(upper_escape(v));
    EXPECT_EQ(encode({static_cast<uint8_t>(v)}), expected) << "byte " << v;
  }
  EXPECT_EQ(passed, 65);
}

// Every length the short writer takes, and one past: every byte escaped (the longest encodings),
// none, and the two mixed.
TEST(UrlComponentEncode, ShortTextsAtEveryLengthMatchReferenceWalk) {
  const std::string texts[] = {std::string(uc::kShortEncoder.below, ' '),
                               std::string(uc::kShortEncoder.below, 'a'),
                               "a b%c/d-e_f.g~h\xC3\xA9i\x01j+k=l&m?n#o"};
  for (const std::string& text : texts) {
    for (size_t n = 0; n <= uc::kShortEncoder.below; ++n) {
      const Bytes cut = bytes(text.substr(0, n));
      EXPECT_EQ(encode(cut), reference::walked(reference::url_encode, cut.data(), n)) << text.substr(0, n);
    }
  }
}

// The longest result for each length, every byte escaped for the encoder and every byte kept for
// the decoder, at every length through and well past the one-pass writers' limits.
TEST(UrlComponentProperties, LongestResultsAtEveryLengthMatchReferenceWalk) {
  for (size_t n = 0; n <= 300; ++n) {
    const Bytes escaped(n, 0xFF);
    const Bytes kept(n, 'A');
    EXPECT_EQ(encode(escaped), reference::walked(reference::url_encode, escaped.data(), n)) << n;
    EXPECT_EQ(decode(kept), reference::walked(reference::url_decode, kept.data(), n)) << n;
  }
}

// Mixed texts at every length through and past the sizes from which the kernels of each level
// take over (per count and write, up to 128 bytes): a query value with some UTF-8, and its
// encoding with malformed and cut escapes.
TEST(UrlComponentProperties, MixedTextsAtEveryLengthMatchReferenceWalk) {
  std::string plain;
  std::string encoded;
  while (plain.size() < 300) plain += "q=caf\xC3\xA9 & t\xC3\xA9l 555-0100/x.y_z ~";
  while (encoded.size() < 300) encoded += "caf%C3%A9%20ok%2f%zz%4%%41-_.x+y%";
  for (size_t n = 0; n <= 300; ++n) {
    const Bytes in = bytes(plain.substr(0, n));
    const Bytes escaped = bytes(encoded.substr(0, n));
    EXPECT_EQ(encode(in), reference::walked(reference::url_encode, in.data(), n)) << n;
    EXPECT_EQ(decode(escaped), reference::walked(reference::url_decode, escaped.data(), n)) << n;
  }
}

TEST(UrlComponentDecode, ExampleAndMalformedStrings) {
  const Case cases[] = {
      {{}, {}},
      {bytes("%41%42%43"), bytes("ABC")},
      {bytes("100%25"), bytes("100%")},
      {bytes("%C3%A9"), {0xC3, 0xA9}},
      {bytes("%c3%a9"), {0xC3, 0xA9}},
      {bytes("a+b"), bytes("a+b")},
      {bytes("%5g"), bytes("P")},
      {bytes("%g5"), {0x05}},
      {bytes("%gg"), {0x00}},
      {bytes("%5%41"), bytes("P41")},
      {bytes("%%41"), {0x04, '1'}},
      // Truncated escapes: missing digits count 0, and nothing past the end is read.
      {bytes("a%"), {'a', 0x00}},
      {bytes("a%4"), {'a', 0x40}},
      {bytes("%"), {0x00}},
      {bytes("%4"), {0x40}},
      {bytes("ab%"), {'a', 'b', 0x00}},
      // Bytes outside escapes are copied whatever they are, a 0 byte included.
      {{0x00, 0xFF, ' '}, {0x00, 0xFF, ' '}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.input), c.expected) << std::string(c.input.begin(), c.input.end());
  }
}

TEST(UrlComponentDecode, EveryByteValueFromUpperAndLowerCaseEscapes) {
  const char* upper = "0123456789ABCDEF";
  const char* lower = "0123456789abcdef";
  for (unsigned v = 0; v < 256; ++v) {
    const Bytes expected{static_cast<uint8_t>(v)};
    EXPECT_EQ(decode(bytes({'%', upper[v >> 4], upper[v & 15]})), expected) << "byte " << v;
    EXPECT_EQ(decode(bytes({'%', lower[v >> 4], lower[v & 15]})), expected) << "byte " << v;
  }
}

// All strings up to length 5 over an alphabet that mixes "%", hex digits and
// a non-digit, so every placement of full, malformed and truncated escapes
// shows up, including a "%" inside another escape.
TEST(UrlComponentDecode, ExhaustiveSmallAlphabetMatchesReferenceWalk) {
  const std::string alphabet = "%41ga";
  std::vector<std::string> strings{""};
  for (size_t start = 0, length = 0; length < 5; ++length) {
    const size_t end = strings.size();
    for (size_t i = start; i < end; ++i) {
      for (char c : alphabet) strings.push_back(strings[i] + c);
    }
    start = end;
  }
  ASSERT_EQ(strings.size(), 3906u);
  for (const std::string& s : strings) {
    EXPECT_EQ(decode(bytes(s)), reference::walked(reference::url_decode, bytes(s).data(), s.size())) << s;
  }
}

// Longer strings over the same kind of alphabet, through the scalar walk (which searches for
// "%" a word at a time and takes escapes that follow one another apart) and the dispatched one
// (with the short writer below its length), with the "%" dense and sparse, so escapes fall at
// every offset of a word and near the end.
TEST(UrlComponentDecode, RandomEscapesMatchReferenceWalk) {
  const std::string alphabets[] = {"%41ga", "%aaaaaaaa", "%%%4a"};
  std::mt19937 rng(7);
  for (const std::string& alphabet : alphabets) {
    for (size_t length = 0; length <= 160; ++length) {
      std::string s(length, ' ');
      for (char& c : s) c = alphabet[rng() % alphabet.size()];
      const Bytes expected = reference::walked(reference::url_decode, bytes(s).data(), s.size());
      ASSERT_EQ(run(uc::scalar::decoded_size, uc::scalar::decode, bytes(s)), expected) << "scalar " << s;
      ASSERT_EQ(decode(bytes(s)), expected) << "dispatched " << s;
    }
  }
}

TEST(UrlComponentRoundTrip, RandomBytesSurviveEncodeThenDecode) {
  for (uint32_t seed : {1u, 2u, 3u, 20240601u}) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int iteration = 0; iteration < 200; ++iteration) {
      Bytes s(length(rng));
      for (uint8_t& b : s) b = static_cast<uint8_t>(byte(rng));
      const Bytes encoded = encode(s);
      ASSERT_EQ(encoded, reference::walked(reference::url_encode, s.data(), s.size())) << "seed " << seed;
      ASSERT_EQ(decode(encoded), s) << "seed " << seed;
    }
  }
}

}  // namespace
