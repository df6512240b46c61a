// The Base64 kernels of every level, scalar included, against the reference walks on the same
// inputs, each run through the exact-output harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/base64.h"
#include "codecs/x86/dispatch.h"
#include "reference/exact_output.h"
#include "reference/walks.h"
#include "tests/simd_levels.h"

namespace b64 = codecs::base64;
namespace x86 = codecs::x86;
using reference::Placement;
using x86::SimdLevel;

namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string walk_encode(const std::string& data, int lineWrap) {
  const auto walk = [&](const uint8_t* in, size_t n, uint8_t* out) {
    return reference::base64_encode(in, n, lineWrap, out);
  };
  const reference::Bytes text = reference::walked(walk, bytes_of(data), data.size());
  return std::string(text.begin(), text.end());
}

reference::Bytes walk_decode(const std::string& text) {
  return reference::walked(reference::base64_decode, bytes_of(text), text.size());
}

// Long texts show by their length and start.
std::string describe(const std::string& text) {
  if (text.size() <= 96) return testing::PrintToString(text);
  return std::to_string(text.size()) + " bytes from " + testing::PrintToString(text.substr(0, 48));
}

testing::AssertionResult same_outcome(const reference::Outcome& outcome, const reference::Bytes& expected) {
  if (!outcome.fault.empty()) return testing::AssertionFailure() << outcome.fault;
  if (outcome.bytes != expected) {
    return testing::AssertionFailure()
           << "wrote " << describe(std::string(outcome.bytes.begin(), outcome.bytes.end())) << "\n expected "
           << describe(std::string(expected.begin(), expected.end()));
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult encodes_like_reference(const x86::Base64Kernels& kernels, const std::string& data,
                                                int lineWrap, Placement placement) {
  const std::string expected = walk_encode(data, lineWrap);
  const auto count = [&](const uint8_t*, size_t n) { return b64::encoded_size(n, lineWrap); };
  const auto write = [&](const uint8_t* in, size_t n, uint8_t* out) { kernels.encode(in, n, lineWrap, out); };
  return same_outcome(reference::run_exact(count, write, bytes_of(data), data.size(), placement),
                      reference::Bytes(expected.begin(), expected.end()))
         << " (length " << data.size() << ", lineWrap " << lineWrap << ")";
}

// The count the glue asks for is 3/4 of the kernel's alphabet count, so a miscount shows as bytes
// written past the output or missing from it. A text the glue decodes in one pass also goes
// through the kernel's one-pass decoder, which must keep to the glue's room.
testing::AssertionResult decodes_like_reference(const x86::Base64Kernels& kernels, const std::string& text,
                                                Placement placement = {}) {
  const auto count = [&](const uint8_t* in, size_t n) { return 3 * kernels.alphabet_characters(in, n) / 4; };
  const reference::Bytes expected = walk_decode(text);
  testing::AssertionResult counted = same_outcome(
      reference::run_exact(count, kernels.decode, bytes_of(text), text.size(), placement), expected);
  if (counted && text.size() < b64::kShortDecoder.below) {
    counted = same_outcome(reference::run_short(kernels.decode_short, bytes_of(text), text.size(),
                                                b64::kShortDecoder.room),
                           expected)
              << " in one pass";
  }
  return counted << " decoding " << describe(text);
}

std::string random_bytes(std::mt19937& random, size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class Base64KernelTest : public testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override { SKIP_WITHOUT_LEVEL(GetParam()); }
  const x86::Base64Kernels& kernels() const { return x86::base64_kernels(GetParam()); }
};

// Widths around the steps of 16 and 32 characters, the narrowest the short encoders take (24), the
// usual 64 and 76, and requests that round.
const int kLineWraps[] = {0,  4,  8,  12, 16,  20,  24, 28, 32, 36, 44, 48,
                          64, 72, 76, 80, 100, 128, 5,  63, 77, 3,  -4};

TEST_P(Base64KernelTest, EncodesEveryLengthAtEveryWidth) {
  std::mt19937 random(6);
  for (const int lineWrap : kLineWraps) {
    for (size_t n = 0; n <= 400; ++n) {
      ASSERT_TRUE(encodes_like_reference(kernels(), random_bytes(random, n), lineWrap, {0, n % 32}));
    }
  }
}

TEST_P(Base64KernelTest, EncodesAtEveryAlignment) {
  std::mt19937 random(7);
  const std::string data = random_bytes(random, 250);
  for (const int lineWrap : {0, 64, 76}) {
    for (size_t in_gap = 0; in_gap < 32; ++in_gap) {
      for (size_t out_shift = 0; out_shift < 32; ++out_shift) {
        ASSERT_TRUE(encodes_like_reference(kernels(), data, lineWrap, {in_gap, out_shift})) << in_gap;
      }
    }
  }
}

TEST_P(Base64KernelTest, DecodesEncodedTextOfEveryLengthAndLayout) {
  std::mt19937 random(8);
  for (const int lineWrap : {0, 4, 64, 72, 76, 80, 100}) {
    for (size_t n = 0; n <= 400; ++n) {
      const std::string text = walk_encode(random_bytes(random, n), lineWrap);
      std::string unpadded = text.substr(0, text.find('='));
      std::string lf_lines = text;
      for (size_t at; (at = lf_lines.find('\r')) != std::string::npos;) lf_lines.erase(at, 1);
      for (const std::string& variant : {text, unpadded, lf_lines}) {
        ASSERT_TRUE(decodes_like_reference(kernels(), variant, {0, n % 32}));
      }
    }
  }
}

// Bytes replacing, and inserted before, every character: foreign bytes splitting groups or falling
// between them, "=" ending the text anywhere, line ends that break a regular layout. Every byte
// value in a text of three AVX2 steps; a selection in three lines of 64, 72 and 76 characters.
TEST_P(Base64KernelTest, DecodesBytesAtEveryPosition) {
  std::mt19937 random(9);
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string kSelection("\0\r\n \t-=A/+\x80\xff", 13);
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {walk_encode(random_bytes(random, 72), 0), every_byte},
      {walk_encode(random_bytes(random, 144), 64), kSelection},
      {walk_encode(random_bytes(random, 162), 72), kSelection},
      {walk_encode(random_bytes(random, 171), 76), kSelection},
  };
  for (const auto& c : cases) {
    for (size_t at = 0; at <= c.text.size(); ++at) {
      for (const char byte : c.bytes) {
        std::string inserted = c.text;
        inserted.insert(at, 1, byte);
        ASSERT_TRUE(decodes_like_reference(kernels(), inserted, {0, at % 32}));
        if (at == c.text.size()) continue;
        std::string replaced = c.text;
        replaced[at] = byte;
        ASSERT_TRUE(decodes_like_reference(kernels(), replaced));
      }
    }
  }
}

// Texts of many regular lines, which a kernel may take a number of lines at a time, broken at
// lines near the start, the middle and the end and at columns from the line's start to its CR LF:
// a byte replaced, removed or inserted (a line of another length, a CR without LF, a foreign byte
// or "=" inside a line), or the text cut there.
TEST_P(Base64KernelTest, DecodesRegularLinesBrokenAnywhere) {
  std::mt19937 random(14);
  const struct {
    bool replace;
    char byte;
  } edits[] = {{true, ' '}, {true, '='}, {true, 'A'}, {true, '\n'}, {false, 'A'}, {false, '\r'}};
  for (const size_t width : {64, 76}) {
    const size_t lines = 40;
    const std::string text =
        walk_encode(random_bytes(random, width / 4 * 3 * lines), static_cast<int>(width));
    ASSERT_TRUE(decodes_like_reference(kernels(), text));
    for (const size_t line : {0, 1, 15, 16, 17, 31, 39}) {
      for (const size_t column : {size_t{0}, size_t{1}, width / 2, width - 1, width, width + 1}) {
        const size_t at = line * (width + 2) + column;
        ASSERT_TRUE(decodes_like_reference(kernels(), text.substr(0, at)));
        std::string erased = text;
        erased.erase(at, 1);
        ASSERT_TRUE(decodes_like_reference(kernels(), erased));
        for (const auto& edit : edits) {
          std::string edited = text;
          if (edit.replace) {
            edited[at] = edit.byte;
          } else {
            edited.insert(at, 1, edit.byte);
          }
          ASSERT_TRUE(decodes_like_reference(kernels(), edited, {0, at % 32}));
        }
      }
    }
  }
}

// Unwrapped text and regular lines of 64 and 76 characters, which a kernel may take in chunks of
// alphabet characters only or in batches of lines whose layout it knows: cut at every length up to
// three batches of 8 lines (or four chunks of 256 characters), and with one irregularity at every
// position of the first two (a byte removed, which shortens a line or drops an LF, a lone CR
// inserted, a foreign byte, an LF or "=" in place of a byte).
TEST_P(Base64KernelTest, DecodesRegularTextWithOneIrregularityAnywhere) {
  std::mt19937 random(15);
  for (const size_t width : {0, 64, 76}) {
    const size_t line = width + 2;
    const size_t lengths = width == 0 ? 1100 : 24 * line + 40;
    const size_t positions = width == 0 ? 1030 : 16 * line + 4;
    const std::string text = walk_encode(random_bytes(random, lengths), static_cast<int>(width));
    for (size_t length = 0; length <= lengths; ++length)
      ASSERT_TRUE(decodes_like_reference(kernels(), text.substr(0, length), {0, length % 32}));
    for (size_t at = 0; at < positions; ++at) {
      std::string erased = text;
      erased.erase(at, 1);
      ASSERT_TRUE(decodes_like_reference(kernels(), erased)) << at;
      std::string lone_cr = text;
      lone_cr.insert(at, 1, '\r');
      ASSERT_TRUE(decodes_like_reference(kernels(), lone_cr)) << at;
      for (const char byte : {' ', '\n', '=', '\x80'}) {
        std::string replaced = text;
        replaced[at] = byte;
        ASSERT_TRUE(decodes_like_reference(kernels(), replaced, {0, at % 32})) << at;
      }
    }
  }
}

TEST_P(Base64KernelTest, DecodesLineBreaksAtAnyTwoPositions) {
  std::mt19937 random(10);
  const std::string text = walk_encode(random_bytes(random, 60), 0);
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second = first; second <= text.size(); ++second) {
      std::string broken = text;
      broken.insert(second, "\r\n");
      broken.insert(first, "\r\n");
      ASSERT_TRUE(decodes_like_reference(kernels(), broken));
    }
  }
}

// Alphabet text sprinkled with foreign bytes and the odd "=", at densities from none to most.
TEST_P(Base64KernelTest, DecodesNoisyText) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text(random() % 300, '\0');
    const unsigned foreign_per_256 = random() % 4 == 0 ? random() % 256 : random() % 16;
    const bool with_pad = random() % 4 == 0;
    for (char& c : text) {
      if (with_pad && random() % 512 == 0) {
        c = '=';
      } else if (random() % 256 < foreign_per_256) {
        do c = static_cast<char>(random());
        while (c == '=');
      } else {
        c = b64::kAlphabet[random() % 64];
      }
    }
    ASSERT_TRUE(decodes_like_reference(kernels(), text, {0, static_cast<size_t>(trial % 32)}));
  }
}

// Long text, where the kernels' per-lane tallies must be folded before they overflow: a run of one
// character, the whole alphabet in turn, encoded data in CR LF lines, and alphabet text with
// foreign bytes among it, at lengths around the 255 and 256 steps of 16 and 32 bytes and beyond.
TEST_P(Base64KernelTest, CountsAndDecodesLongText) {
  std::mt19937 random(12);
  for (const size_t length : {4080, 4095, 4096, 4097, 5000, 8160, 8191, 8192, 8193, 12289, 16400, 40000}) {
    std::string alphabet;
    while (alphabet.size() < length) alphabet += b64::kAlphabet;
    alphabet.resize(length);
    std::string mixed = alphabet;
    for (size_t at = 0; at < mixed.size(); at += 1 + random() % 64)
      mixed[at] = "\0 \t\r\n-\x80\xff"[random() % 8];
    std::string lines_of_a;
    while (lines_of_a.size() < length) lines_of_a += std::string(76, 'A') + "\r\n";
    std::string lines_with_pad = walk_encode(random_bytes(random, length * 3 / 4), 76);
    lines_with_pad[lines_with_pad.size() * 5 / 6] = '=';
    std::string every_byte_but_pad = random_bytes(random, length);
    for (char& byte : every_byte_but_pad) byte = byte == '=' ? 'A' : byte;
    const std::string texts[] = {
        std::string(length, 'A'),
        std::string(length, '/'),
        std::string(length, '\n'),
        alphabet,
        mixed,
        every_byte_but_pad,
        lines_of_a,
        walk_encode(random_bytes(random, length * 3 / 4), 76),
        lines_with_pad,
    };
    for (const std::string& text : texts)
      ASSERT_TRUE(decodes_like_reference(kernels(), text, {0, length % 64}));
  }
}

// The count takes several steps at a time before it looks for "=": one anywhere among them ends
// the text there.
TEST_P(Base64KernelTest, CountsUpToTheFirstPadAtAnyPosition) {
  std::mt19937 random(13);
  for (const int lineWrap : {0, 76}) {
    const std::string text = walk_encode(random_bytes(random, 900), lineWrap);
    for (size_t at = 0; at < text.size(); ++at) {
      std::string padded = text;
      padded[at] = '=';
      ASSERT_TRUE(decodes_like_reference(kernels(), padded, {0, at % 32})) << at;
    }
  }
}

// "=" at a fixed period from every first position: the count tallies several 64-byte steps in
// each byte lane before it looks for "=", so a period of 64 puts every "=" of a tally in one lane,
// where they must not add up past what the lane holds. The count, and so the output, stops at the
// first "=".
TEST_P(Base64KernelTest, CountsUpToTheFirstOfPeriodicPads) {
  std::string alphabet;
  while (alphabet.size() < 1400) alphabet += b64::kAlphabet;
  for (const size_t period : {16, 32, 64, 128, 256}) {
    for (size_t first = 0; first < std::min<size_t>(period, 64); ++first) {
      for (const size_t length : {1024, 1100, 1400}) {
        std::string text = alphabet.substr(0, length);
        for (size_t at = first; at < length; at += period) text[at] = '=';
        ASSERT_TRUE(decodes_like_reference(kernels(), text, {0, first % 32})) << period << " " << first;
      }
    }
  }
}

// Every length up to five 64-byte steps, with "=" or a line end at each position of the last three
// steps: the step that holds it, the run of characters it splits and the masked last step all
// meet it.
TEST_P(Base64KernelTest, DecodesABreakAtEveryPositionOfTheLastSteps) {
  std::string alphabet;
  while (alphabet.size() < 320) alphabet += b64::kAlphabet;
  for (const std::string special : {"=", "\r\n"}) {
    for (size_t length = 0; length <= 320; ++length) {
      for (size_t p = length < 192 ? 0 : length - 192; p <= length; ++p) {
        std::string text = alphabet.substr(0, length);
        text.replace(p, special.size(), special);
        text.resize(length);
        ASSERT_TRUE(decodes_like_reference(kernels(), text, {0, p % 32}));
      }
    }
  }
}

// "=" after each character of a short last group, in text whose characters have every bit set
// ("/"), at every position near the end of texts of the lengths the one-pass decoder takes: the
// "=" and what follows it give no bits to the group's bytes.
TEST_P(Base64KernelTest, DecodesAPadAfterAnyCharacterOfTheLastGroup) {
  for (size_t length = 16; length <= 160; ++length) {
    for (size_t p = length - 16; p < length; ++p) {
      std::string text(length, '/');
      text[p] = '=';
      ASSERT_TRUE(decodes_like_reference(kernels(), text, {0, p % 32}));
    }
  }
}

// The count alone at every length through and past the short walks' limit (256 bytes), with an
// "=" or a foreign byte at every position: the steps from the start, the last step that overlaps
// them and counts only what they left, and the kernel's chunks beyond, each meet it.
TEST_P(Base64KernelTest, CountsEveryLengthWithAPadOrForeignByteAnywhere) {
  std::string alphabet;
  while (alphabet.size() < 300) alphabet += b64::kAlphabet;
  for (size_t length = 0; length <= 300; ++length) {
    const std::string clean = alphabet.substr(0, length);
    ASSERT_EQ(kernels().alphabet_characters(bytes_of(clean), length), length);
    for (size_t p = 0; p < length; ++p) {
      for (const char byte : {'=', '\n', '\x80'}) {
        std::string text = clean;
        text[p] = byte;
        ASSERT_EQ(kernels().alphabet_characters(bytes_of(text), length), byte == '=' ? p : length - 1)
            << "length " << length << ", " << testing::PrintToString(byte) << " at " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, Base64KernelTest, testing::ValuesIn(simd_levels::kAll), simd_levels::name);

}  // namespace
