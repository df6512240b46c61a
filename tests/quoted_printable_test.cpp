#include "codecs/quoted_printable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference/walks.h"
#include "tests/codec_harness.h"

namespace qp = codecs::quoted_printable;
using codec_harness::repeat;
using namespace std::string_literals;

namespace {

// Short inputs are also written by the one pass without a count.
std::string encode(const std::string& s) {
  return codec_harness::run(qp::encoded_size, qp::encode, qp::kShortEncoder, s);
}
std::string decode(const std::string& s) {
  return codec_harness::run(qp::decoded_size, qp::decode, qp::kShortDecoder, s);
}

struct Case {
  std::string input;
  std::string expected;
};

void expect_table(std::string (*codec)(const std::string&), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(codec(c.input), c.expected);
  }
}

// What every encoder output must look like: 7-bit printable text whose only
// line breaks are CR LF, no whitespace where a decoder would strip it, no soft
// break at the very end, and line lengths as the break columns allow.
void expect_well_formed(const std::string& encoded) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '\r') {
      ASSERT_TRUE(i + 1 < encoded.size() && encoded[i + 1] == '\n') << "lone CR at " << i;
      lines.push_back(encoded.substr(start, i - start));
      start = i + 2;
      ++i;
    } else if (c == '\n') {
      FAIL() << "lone LF at " << i;
    } else {
      ASSERT_TRUE((c >= 33 && c <= 126) || c == ' ' || c == '\t')
          << "byte " << int(uint8_t(c)) << " at " << i;
    }
  }
  const std::string last = encoded.substr(start);
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == '=') {
      // Soft-broken: before an escape at 68..74 characters, after a unit at 75.
      EXPECT_GE(line.size(), 69u) << line;
      EXPECT_LE(line.size(), 76u) << line;
    } else {
      EXPECT_LE(line.size(), 74u) << line;
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
    }
  }
  EXPECT_LE(last.size(), 75u) << last;
  EXPECT_TRUE(last.empty() || (last.back() != ' ' && last.back() != '\t' && last.back() != '='))
      << "output ends with whitespace or a soft break";
}

// Reports the input itself on failure; callers loop over many inputs, so no
// trace is built for the passing ones.
void expect_round_trip(const std::string& s) {
  const std::string encoded = encode(s);
  expect_well_formed(encoded);
  EXPECT_EQ(decode(encoded), s);
  if (testing::Test::HasFailure()) ADD_FAILURE() << "input " << testing::PrintToString(s);
}

const std::string a67 = repeat(67, "a"), a68 = repeat(68, "a"), a74 = repeat(74, "a"), a75 = repeat(75, "a");
const std::string kSoftBreak = "=\r\n";

TEST(QuotedPrintableEncode, LiteralsAndEscapes) {
  expect_table(encode, {
                           {"", ""},
                           {"hello", "hello"},
                           {"!~<>", "!~<>"},
                           {"a.b=c", "a=2Eb=3Dc"},
                           {"\xFF\x80\x7F\x00"s, "=FF=80=7F=00"},
                           {"\x1F\x01", "=1F=01"},
                       });
}

TEST(QuotedPrintableEncode, WhitespaceEscapedOnlyAtLineAndInputEnd) {
  expect_table(encode, {
                           {"a b\r\nc", "a b\r\nc"},
                           {"a \r\nb", "a=20\r\nb"},
                           {"a\t\r\nb", "a=09\r\nb"},
                           {"a ", "a=20"},
                           {"\t", "=09"},
                           {" \t", " =09"},
                           {"a  ", "a =20"},
                           // Escaped CR or LF still counts as a line end for the whitespace before it.
                           {"a \rb", "a=20=0Db"},
                           {"a \nb", "a=20=0Ab"},
                       });
}

TEST(QuotedPrintableEncode, OnlyCrLfIsAHardBreak) {
  expect_table(encode, {
                           {"x\ry", "x=0Dy"},
                           {"x\ny", "x=0Ay"},
                           {"a\r\r\nb", "a=0D\r\nb"},
                           {"\n\r", "=0A=0D"},
                           {"\r\n\r\n", "\r\n\r\n"},
                       });
}

TEST(QuotedPrintableEncode, LineBreakColumns) {
  expect_table(encode, {
                           // No soft break at the end of the input.
                           {a75, a75},
                           {repeat(76, "a"), a75 + kSoftBreak + "a"},
                           // An escape moves to a new line once the line holds 68 characters.
                           {a67 + ".", a67 + "=2E"},
                           {a68 + ".", a68 + kSoftBreak + "=2E"},
                           {a74 + "=", a74 + kSoftBreak + "=3D"},
                           {a67 + "." + repeat(6, "b"), a67 + "=2E" + repeat(5, "b") + kSoftBreak + "b"},
                           // Literals run to column 75.
                           {a74 + "b", a74 + "b"},
                           {a74 + "bc", a74 + "b" + kSoftBreak + "c"},
                           // A literal space landing on column 75 is followed by the soft break's "=".
                           {a74 + " x", a74 + " " + kSoftBreak + "x"},
                           {a74 + "\tx", a74 + "\t" + kSoftBreak + "x"},
                           {a68 + " \r\n", a68 + kSoftBreak + "=20\r\n"},
                           // A full line before a hard break still gets its soft break first.
                           {a75 + "\r\n", a75 + kSoftBreak + "\r\n"},
                           {a74 + "\r\n", a74 + "\r\n"},
                           {a74 + "\r\n" + a75, a74 + "\r\n" + a75},
                           // Escapes only: 23 per line (69 characters).
                           {repeat(30, "."), repeat(23, "=2E") + kSoftBreak + repeat(7, "=2E")},
                       });
}

TEST(QuotedPrintableDecode, Escapes) {
  expect_table(decode, {
                           {"", ""},
                           {"=41=42", "AB"},
                           {"=4a=4A", "JJ"},
                           {"=3D=3d=2e", "==."},
                           {"=FF=ff=fF", "\xFF\xFF\xFF"},
                           {"=00", "\x00"s},
                       });
}

TEST(QuotedPrintableDecode, MalformedEscapesYieldOneByte) {
  expect_table(decode, {
                           {"=G1", "\x01"},
                           {"=4G", "\x40"},
                           {"=4", "\x40"},
                           {"=", "\x00"s},
                           {"a=", "a\x00"s},
                           {"==41",
                            "\x04"
                            "1"},
                           // The escape consumes the CR; only the LF is copied.
                           {"= \r\n", "\x00\n"s},
                           {"=4\r\nb", "\x40\nb"},
                       });
}

TEST(QuotedPrintableDecode, SoftBreakForms) {
  expect_table(decode, {
                           {"a=\r\nb", "ab"},
                           {"a=\nb", "ab"},
                           {"a=\rb", "ab"},
                           {"=\r\r\n", "\r\n"},
                           {"=\r", ""},
                           {"=\n", ""},
                           {"=\r\n", ""},
                       });
}

TEST(QuotedPrintableDecode, PendingWhitespace) {
  expect_table(decode, {
                           // Dropped before a line end and at the end of the input...
                           {"a  \r\nb", "a\r\nb"},
                           {"a  \nb", "a\nb"},
                           {"a \t\rb", "a\rb"},
                           {"a  ", "a"},
                           {" ", ""},
                           {"a=\r\n  ", "a"},
                           // ...but written out unchanged before "=" and any other byte.
                           {"a  =\r\nb", "a  b"},
                           {"a  b", "a  b"},
                           {"a\t \tb", "a\t \tb"},
                           {"a=\r\n  b", "a  b"},
                           {" \t=41", " \tA"},
                           // An escaped space is data, never padding.
                           {"a =20\r\n", "a  \r\n"},
                       });
}

TEST(QuotedPrintableDecode, LoneCrAndLfAreCopied) {
  expect_table(decode, {
                           {"\n\r", "\n\r"},
                           {"a\nb", "a\nb"},
                           {"a\rb", "a\rb"},
                           {"\r\n\r\n", "\r\n\r\n"},
                       });
}

// Biased towards the bytes with special rules and towards long literal runs,
// so the break columns are crossed in every combination.
std::string random_input(std::mt19937& rng) {
  static const std::string kSpecials[] = {"=", ".", "\r", "\n", " ", "\t", "\r\n", " \r\n", "\t\n"};
  std::string s;
  const size_t pieces = rng() % 40;
  for (size_t p = 0; p < pieces; ++p) {
    switch (rng() % 4) {
      case 0: s += std::string(60 + rng() % 20, 'a'); break;
      case 1: s += std::string(1 + rng() % 5, static_cast<char>(rng() % 256)); break;
      default: s += kSpecials[rng() % std::size(kSpecials)]; break;
    }
  }
  return s;
}

TEST(QuotedPrintableProperties, RandomRoundTrip) {
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937 rng(seed);
    expect_round_trip(random_input(rng));
    if (HasFailure()) return;
  }
}

// Arbitrary text, not just encoder output: the decoder must still write
// exactly what it counted and stay inside both buffers.
TEST(QuotedPrintableProperties, RandomDecodeWritesWhatItCounts) {
  static const char kAlphabet[] = {'=', '=', '4', 'a', 'G', ' ', '\t', '\r', '\n', 'x'};
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937 rng(seed);
    std::string s(rng() % 200, '\0');
    for (char& c : s) c = kAlphabet[rng() % std::size(kAlphabet)];
    SCOPED_TRACE(testing::PrintToString(s));
    const std::string decoded = decode(s);
    EXPECT_LE(decoded.size(), s.size());
    if (HasFailure()) return;
  }
}

// Every length the short writers take, and one past, cut from texts whose cuts end in each case
// with a rule of its own: an escape cut short, CR LF split, whitespace before a line end or the
// input end, a soft break in any form; repeated to the longest input a short writer takes.
TEST(QuotedPrintableProperties, ShortTextsAtEveryLengthMatchReferenceWalk) {
  const size_t longest = std::max(qp::kShortEncoder.below, qp::kShortDecoder.below);
  const std::string texts[] = {
      repeat(longest, "."),  // every byte escaped: the longest encodings
      repeat(7, "a \tb\r\n \r\n=41=4\r\n=\r\nx \t=\n=\r=\r\n \n.\x80\x00y= \t\r\r\n"s),
      repeat(7, "=4=\r\n  \t\r\n==41 . =\r=GG\t\r\r\n\n a=a\t=20 \t"s),
  };
  for (const std::string& text : texts) {
    ASSERT_GE(text.size(), longest);
    for (size_t n = 0; n <= longest; ++n) {
      const std::string cut = text.substr(0, n);
      EXPECT_EQ(encode(cut), codec_harness::walked(reference::quoted_printable_encode, cut))
          << testing::PrintToString(cut);
      EXPECT_EQ(decode(cut), codec_harness::walked(reference::quoted_printable_decode, cut))
          << testing::PrintToString(cut);
    }
  }
}

// The longest result for each length, every byte escaped for the encoder and every byte kept for
// the decoder, at every length through and well past the one-pass writers' limits.
TEST(QuotedPrintableProperties, LongestResultsAtEveryLengthMatchReferenceWalk) {
  for (size_t n = 0; n <= 300; ++n) {
    const std::string escaped(n, '\xFF');
    const std::string kept(n, 'A');
    EXPECT_EQ(encode(escaped), codec_harness::walked(reference::quoted_printable_encode, escaped)) << n;
    EXPECT_EQ(decode(kept), codec_harness::walked(reference::quoted_printable_decode, kept)) << n;
  }
}

// Mixed texts at every length through and past the sizes from which the kernels of each level
// take over (per count and write, up to 96 bytes), cut anywhere: mail-like text with a soft break
// due, and encoded text with escapes, soft breaks and pending whitespace.
TEST(QuotedPrintableProperties, MixedTextsAtEveryLengthMatchReferenceWalk) {
  const std::string mail =
      repeat(6, "Dear Ann, the caf\xC3\xA9 opens at 9. Tab\there = fine \r\nNext line \r\n");
  const std::string encoded = repeat(6, "caf=C3=A9 =3D ok=\r\nsoft break\t \r\n=\nend=4 =GG\t\r\r\n");
  for (size_t n = 0; n <= 300; ++n) {
    const std::string plain = mail.substr(0, n);
    const std::string text = encoded.substr(0, n);
    EXPECT_EQ(encode(plain), codec_harness::walked(reference::quoted_printable_encode, plain)) << n;
    EXPECT_EQ(decode(text), codec_harness::walked(reference::quoted_printable_decode, text)) << n;
  }
}

TEST(QuotedPrintableProperties, ExhaustiveSmallAlphabet) {
  static const char kAlphabet[] = {'a', ' ', '\t', '=', '.', '\r', '\n'};
  constexpr size_t kSymbols = std::size(kAlphabet);
  constexpr size_t kMaxLength = 7;
  std::vector<size_t> digits;
  for (size_t length = 0; length <= kMaxLength; ++length) {
    digits.assign(length, 0);
    std::string s(length, kAlphabet[0]);
    while (true) {
      expect_round_trip(s);
      if (HasFailure()) return;
      // Next string of this length, odometer style.
      size_t pos = 0;
      while (pos < length && ++digits[pos] == kSymbols) {
        digits[pos] = 0;
        s[pos] = kAlphabet[0];
        ++pos;
      }
      if (pos == length) break;
      s[pos] = kAlphabet[digits[pos]];
    }
  }
}

}  // namespace
