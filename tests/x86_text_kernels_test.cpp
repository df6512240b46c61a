// The quoted-printable and URL component kernels of every level, scalar included, against the
// reference walks: same bytes, exactly the counted size, nothing written outside it, at every
// length, alignment and position of the bytes that change a walk's course.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "codecs/x86/dispatch.h"
#include "reference/exact_output.h"
#include "reference/walks.h"
#include "tests/codec_harness.h"
#include "tests/simd_levels.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Kernel {
  std::string name;
  bool url;  // a URL component kernel rather than a quoted-printable one
  codecs::x86::SimdLevel level;
  size_t (*walk)(const uint8_t*, size_t, uint8_t*);
  uint64_t (*size_of)(const uint8_t*, size_t);
  void (*write)(const uint8_t*, size_t, uint8_t*);
  // The level's one-pass short writer, from its minimum (from 0 where the public functions never
  // call it, as its table row still offers it) up to the glue's limit, into the glue's room.
  size_t (*short_write)(const uint8_t*, size_t, uint8_t*);
  size_t short_from;
  codecs::ShortWriter glue;
};

void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

std::vector<Kernel> all_kernels() {
  namespace x86 = codecs::x86;
  std::vector<Kernel> kernels;
  for (const x86::SimdLevel level : simd_levels::kAll) {
    const std::string suffix = std::string("_") + x86::level_name(level);
    const x86::TextCodecKernels& qp = x86::quoted_printable_kernels(level);
    const x86::TextCodecKernels& url = x86::url_component_kernels(level);
    kernels.push_back({"quoted_printable_encode" + suffix, false, level, reference::quoted_printable_encode,
                       qp.encoded_size, qp.encode, qp.encode_short, qp.minimum.encode_short,
                       codecs::quoted_printable::kShortEncoder});
    kernels.push_back({"quoted_printable_decode" + suffix, false, level, reference::quoted_printable_decode,
                       qp.decoded_size, qp.decode, qp.decode_short, qp.minimum.decode_short,
                       codecs::quoted_printable::kShortDecoder});
    kernels.push_back({"url_encode" + suffix, true, level, reference::url_encode, url.encoded_size,
                       url.encode, url.encode_short, url.minimum.encode_short,
                       codecs::url_component::kShortEncoder});
    kernels.push_back({"url_decode" + suffix, true, level, reference::url_decode, url.decoded_size,
                       url.decode, url.decode_short, url.minimum.decode_short,
                       codecs::url_component::kShortDecoder});
  }
  return kernels;
}

// The bytes either codec treats apart from plain text, and plain bytes beside them.
const Bytes kAlphabet = {'%',  '=',  '.', '\r', '\n', ' ', '\t', 0xC3,
                         0xFF, 0x00, 'a', '4',  'F',  'g', '-',  '_'};

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

class TextKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override { SKIP_WITHOUT_LEVEL(GetParam().level); }

  // Runs the kernel on `input` ending `in_gap` bytes before an inaccessible page and written
  // `out_shift` bytes past a 64-byte boundary, and compares with the reference walk; an input the
  // level's short writer takes is also written by it within the glue's room.
  void expect_same(const Bytes& input, size_t in_gap, size_t out_shift) {
    const Kernel& k = GetParam();
    const reference::Outcome outcome =
        reference::run_exact(k.size_of, k.write, input.data(), input.size(), {in_gap, out_shift});
    ASSERT_EQ(outcome.fault, "") << "input " << testing::PrintToString(input);
    const std::string expected = as_string(reference::walked(k.walk, input.data(), input.size()));
    ASSERT_EQ(as_string(outcome.bytes), expected) << "input " << testing::PrintToString(input);
    const size_t short_from = k.short_from == SIZE_MAX ? 0 : k.short_from;
    if (input.size() < short_from || input.size() >= k.glue.below) return;
    const reference::Outcome short_outcome =
        reference::run_short(k.short_write, input.data(), input.size(), k.glue.room);
    ASSERT_EQ(short_outcome.fault, "") << "short writer, input " << testing::PrintToString(input);
    ASSERT_EQ(as_string(short_outcome.bytes), expected)
        << "short writer, input " << testing::PrintToString(input);
  }
};

// Random text over the alphabet at every length, at every alignment of input and of output.
TEST_P(TextKernel, EveryLengthAndAlignmentMatchesReference) {
  std::mt19937 rng(static_cast<uint32_t>(GetParam().name.size()));
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  for (size_t length = 0; length <= 300; ++length) {
    Bytes input(length);
    for (uint8_t& b : input) b = kAlphabet[pick(rng)];
    for (size_t offset = 0; offset < 32; ++offset) {
      expect_same(input, offset, 0);
      expect_same(input, 0, offset);
      if (HasFatalFailure()) return;
    }
  }
}

// Runs of plain text with one or two special bytes placed at every position, so each chunk
// boundary (and each column of a quoted-printable line) meets each of them, also between the
// 64-byte blocks of a loop that keeps 195 bytes in hand.
TEST_P(TextKernel, SpecialBytesAtEveryPositionMatchReference) {
  const Bytes plain_runs[] = {Bytes(330, 'a'), Bytes(330, 0xC3)};
  for (const Bytes& plain : plain_runs) {
    for (uint8_t special : kAlphabet) {
      for (size_t p = 0; p < plain.size(); ++p) {
        Bytes input = plain;
        input[p] = special;
        expect_same(input, p % 32, (p * 7) % 32);
        // A second special close behind: an escape inside another, or whitespace before a break.
        for (size_t gap = 1; gap <= 3 && p + gap < input.size(); ++gap) {
          Bytes twice = input;
          twice[p + gap] = special;
          expect_same(twice, 0, 0);
          twice[p + gap] = '\n';
          expect_same(twice, 0, 0);
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Every byte value at every position of a 64-byte block: the classifiers see all 256.
TEST_P(TextKernel, EveryByteValueAtEveryChunkPositionMatchesReference) {
  for (size_t shift = 0; shift < 64; ++shift) {
    Bytes input(256 + shift, 'a');
    for (unsigned v = 0; v < 256; ++v) input[shift + v] = static_cast<uint8_t>(v);
    expect_same(input, 0, 0);
  }
}

// Every byte value as an escape's first digit and as its second, at every position of a chunk and
// far enough from the end for the decoders' blocks: the digit values of each, 0 for a byte that is
// no hex digit.
TEST_P(TextKernel, EveryByteValueAsEitherDigitMatchesReference) {
  const char marker = GetParam().url ? '%' : '=';
  for (size_t shift = 0; shift < 32; ++shift) {
    Bytes input(shift, 'a');
    for (unsigned v = 0; v < 256; ++v) {
      const uint8_t digit = static_cast<uint8_t>(v);
      input.insert(input.end(), {uint8_t(marker), digit, '7', uint8_t(marker), 'c', digit});
    }
    input.resize(input.size() + 100, 'b');
    expect_same(input, 0, 0);
  }
}

// Runs of escapes, then whitespace, then what decides the whitespace's fate, at every offset: a
// chunk then yields anywhere from 0 to 16 bytes, some of them held back.
TEST_P(TextKernel, EscapeRunsBeforeWhitespaceMatchReference) {
  for (const std::string escape : {"=41", "%41"}) {
    for (const std::string end : {"x", "\r\n", "=\r\n", "=41", ""}) {
      for (size_t escapes = 0; escapes <= 6; ++escapes) {
        for (size_t spaces = 0; spaces <= 17; ++spaces) {
          const std::string text = codec_harness::repeat(escapes, escape) + std::string(spaces, ' ') + end;
          for (size_t offset = 0; offset < 32; ++offset) {
            const std::string input = std::string(offset, 'a') + text + std::string(200, 'b');
            expect_same(Bytes(input.begin(), input.end()), 0, 0);
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Encoded text is dense in escapes, the case where decoders write least per input byte and
// stores past a chunk's output come closest to the end.
TEST_P(TextKernel, EncodedTextAtEveryLengthMatchesReference) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes random(300);
  for (uint8_t& b : random) b = static_cast<uint8_t>(byte(rng));
  const std::string encoded[] = {
      as_string(reference::walked(reference::url_encode, random.data(), random.size())),
      as_string(reference::walked(reference::quoted_printable_encode, random.data(), random.size())),
  };
  for (const std::string& text : encoded) {
    for (size_t length = 0; length <= 300; ++length) {
      expect_same(Bytes(text.begin(), text.begin() + length), length % 32, 0);
      if (HasFatalFailure()) return;
    }
  }
}

// Special bytes (or CR LF) at a fixed period in long text: over the periods each one lands on
// every column of a quoted-printable line, the 68 and 75 limits among them, and on every offset
// of the chunks a kernel reads; long enough for an encoder to count it in two pieces.
TEST_P(TextKernel, PeriodicSpecialsMatchReference) {
  const std::string specials[] = {".", " ", "\xC3", "\r", "\n", "\r\n", "=41", " \r\n", "=\r\n"};
  for (const std::string& special : specials) {
    for (size_t period = special.size(); period <= 90; ++period) {
      std::string input;
      while (input.size() < 2100) input += std::string(period - special.size(), 'a') + special;
      expect_same(Bytes(input.begin(), input.end()), 0, 0);
      if (HasFatalFailure()) return;
    }
  }
}

// An escape with another "=" among its digits, then a long run of whitespace: where a decoder
// resumes after stepping through the escapes, the "=" just behind must not be read as reaching
// into what follows.
TEST_P(TextKernel, WhitespaceRunsAfterTangledEscapesMatchReference) {
  for (size_t spaces : {62, 63, 64, 65}) {
    for (size_t prefix = 0; prefix < 80; ++prefix) {
      const std::string input =
          std::string(prefix, 'a') + "=A=X" + std::string(spaces, ' ') + "y" + std::string(150, 'b');
      expect_same(Bytes(input.begin(), input.end()), 0, 0);
    }
    if (HasFatalFailure()) return;
  }
}

// Long text whose end decodes to little or nothing (whitespace dropped at a line end, soft breaks,
// escapes): a decoder's stores must stop short of the exact end although much input is left.
TEST_P(TextKernel, EndsThatYieldLittleMatchReference) {
  for (const std::string unit : {" ", "=\r\n", "=41", "%41", "\r\n"}) {
    for (size_t units = 0; units <= 90; ++units) {
      for (size_t prefix : {200, 231}) {
        const std::string input = std::string(prefix, 'a') + codec_harness::repeat(units, unit) + " \r\n";
        expect_same(Bytes(input.begin(), input.end()), 0, 0);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Runs of escapes after a lone CR that the input's end cuts short by a digit or two, one of them
// tangled with the next ("=4=" then "=41"), so that a decoder takes the whole run unit by unit:
// the walk stops at the input's end and reads nothing past it.
TEST_P(TextKernel, EscapeRunsCutShortByTheEndMatchReference) {
  for (const std::string cut : {"=", "=4"}) {
    for (size_t before = 0; before <= 20; ++before) {
      for (size_t after = 0; after <= 30; ++after) {
        const std::string input = std::string(10, 'a') + "\r" + codec_harness::repeat(before, "=41") +
                                  "=4=" + codec_harness::repeat(after, "=41") + cut;
        expect_same(Bytes(input.begin(), input.end()), 0, 0);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Long random inputs, dense and sparse in special bytes, cross many chunks with their state.
TEST_P(TextKernel, LongInputsMatchReference) {
  std::mt19937 rng(7);
  for (int density : {1, 4, 32, 256}) {
    std::uniform_int_distribution<int> special(0, density - 1);
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (size_t length : {1000, 4099}) {
      Bytes input(length);
      for (uint8_t& b : input) {
        b = special(rng) == 0 ? kAlphabet[pick(rng)] : static_cast<uint8_t>(letter(rng));
      }
      expect_same(input, 0, 0);
      expect_same(input, 3, 5);
    }
  }
}

// Mail-like lines, mostly plain words with a few escaped ones and CR LFs, several kilobytes long:
// an encoder that works out its lines a stretch of input at a time starts a new stretch at every
// kind of line end, and writes lines of every length and density of escapes.
TEST_P(TextKernel, LongMailLikeTextMatchesReference) {
  // clang-format off
  const std::string words[] = {"the", "meeting", "tomorrow.", "caf\xC3\xA9", "x=3", "\xE2\x82\xAC" "40",
                               "regards,", "a", "\t", "end "};
  // clang-format on
  std::mt19937 rng(13);
  std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
  // From lines that need no soft break to ones that need several.
  std::uniform_int_distribution<int> words_per_line(1, 40);
  for (int text = 0; text < 8; ++text) {
    std::string input;
    while (input.size() < 6000) {
      for (int w = words_per_line(rng); w > 0; --w) input += words[pick(rng)] + " ";
      input += "\r\n";
    }
    for (size_t shift : {0, 1, 17, 31}) {
      expect_same(Bytes(input.begin() + static_cast<std::ptrdiff_t>(shift), input.end()), shift % 3, shift);
      if (HasFatalFailure()) return;
    }
  }
}

// Short inputs whose encoding ends just short of a soft break or just past one: plain text with
// escapes at its start, at its end or spread, a space or CR at the end, and a CR LF anywhere or
// none, at every length the short encoders take and past them. The encoders take such an input in
// one overlapping pass only where no line can reach a break column.
TEST_P(TextKernel, ShortTextsAroundTheFirstSoftBreakMatchReference) {
  for (size_t length = 14; length <= 72; ++length) {
    for (size_t escapes = 0; escapes <= 8 && escapes <= length; ++escapes) {
      std::string base(length, 'a');
      for (size_t e = 0; e < escapes; ++e) base[length - 1 - e] = '.';
      std::string start(length, 'b');
      for (size_t e = 0; e < escapes; ++e) start[e] = '\xC3';
      std::string spread(length, 'c');
      for (size_t e = 0; e < escapes; ++e) spread[e * length / (escapes + 1)] = '=';
      for (std::string text : {base, start, spread}) {
        for (const char end : {'a', ' ', '\r', '\t'}) {
          text.back() = end == 'a' ? text.back() : end;
          for (size_t hard_break = 0; hard_break <= length; hard_break += hard_break < 4 ? 1 : 5) {
            std::string input = text;
            if (hard_break + 1 < length) input.replace(hard_break, 2, "\r\n");
            expect_same(Bytes(input.begin(), input.end()), 0, length % 16);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

// Inputs of the short encoders' sizes whose encodings hold soft breaks, or hard lines just short
// of one: escape-dense text and text with escapes spread out, with or without CR LFs at a regular
// spacing, and a CR LF, a blank or a lone CR at each position, so that lines end at every unit of
// the overlapping steps and hard lines fall between soft ones.
TEST_P(TextKernel, ShortInputsWithSoftBreaksMatchReference) {
  if (GetParam().url) GTEST_SKIP() << "quoted-printable lines";
  for (size_t length = 15; length <= 66; ++length) {
    for (const std::string fill : {"\xC3", "a\xC3", "aa.", "=aaaa", "aaaaaaaaaaa=", "aaa\xC3.aa\r\n"}) {
      std::string base;
      while (base.size() < length) base += fill;
      base.resize(length);
      for (size_t at = 0; at < length; ++at) {
        for (const std::string marker : {"\r\n", " ", "\r"}) {
          std::string input = base;
          input.replace(at, std::min(marker.size(), length - at), marker.substr(0, length - at));
          expect_same(Bytes(input.begin(), input.end()), at % 2, length % 16);
        }
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Units a decoder's 32- or 64-byte blocks may split, each at every position of the first blocks of
// plain text: soft breaks of both kinds, "=" CR without LF, escapes whose digits hold another "="
// or a line end, and whitespace runs before a line end or running on into the next block.
TEST_P(TextKernel, SplitUnitsAtEveryBlockPositionMatchReference) {
  const std::string units[] = {"=\r\n", "=\n",   "=\rx", "=\r=41", "==41",   "=4=41",   "=\n=41", "=A\n",
                               "= \r",  " \r\n", "  \n", "\t \t=", "     x", "   \r\n", " =\r\n"};
  for (const std::string& unit : units) {
    for (size_t p = 0; p < 134; ++p) {
      const std::string input = std::string(p, 'a') + unit + std::string(150, 'b');
      expect_same(Bytes(input.begin(), input.end()), 0, 0);
    }
    if (HasFatalFailure()) return;
  }
}

// Well-formed encoded text, which decoders take in whole blocks (escapes in upper and lower case,
// a malformed one, blanks, soft breaks), shifted to every offset against the blocks, with one unit
// that a block must not take whole at every position of the first blocks: an "=" among an
// escape's digits, "=" CR without LF, blanks before a line end or running on past a block's end.
// Where a block fails its check the one before and after it still pass, and the input also ends
// there, two blocks later or far enough on for the writing blocks.
TEST_P(TextKernel, FailingUnitsInWellFormedTextMatchReference) {
  if (GetParam().url) return;
  const std::string text = codec_harness::repeat(20, "ab=3Dc=e9 d=G1x=\r\nef");
  for (const std::string unit : {"", "==41", "=4=41", "=\n=41", "=\rx", "=\r", " \r\n", "\t\n", "  ", "="}) {
    for (size_t lead = 0; lead < 4; ++lead) {
      for (size_t p = 0; p <= 140; ++p) {
        for (const size_t after : {0, 70, 300}) {
          const std::string input = std::string(lead, 'a') + text.substr(0, p) + unit + text.substr(p, after);
          expect_same(Bytes(input.begin(), input.end()), 0, p % 64);
        }
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Kilobytes of text with one CR LF around the middle, near the end or none, the input ending at an
// inaccessible page: an encoder may count the pieces on either side of a CR LF apart, which must
// add up to the count of the whole, and look for one no further than the input goes.
TEST_P(TextKernel, CrLfAroundTheMiddleMatchesReference) {
  for (size_t length : {2048, 2999, 4095, 6000}) {
    std::string text;
    while (text.size() < length) text += "plain words, caf\xC3\xA9 =x.\t ";
    text.resize(length);
    for (size_t at : {length / 2 - 1, length / 2, length / 2 + 33, length - 2, length}) {
      std::string input = text;
      if (at < length) input.replace(at, 2, "\r\n");
      expect_same(Bytes(input.begin(), input.end()), 0, 0);
    }
    if (HasFatalFailure()) return;
  }
}

// Every length up to five 64-byte blocks, with an escape's lead (which the encoders escape), a
// quoted-printable blank or a line end at each position of the last three blocks: wherever a
// kernel's block, window or tail store falls, and however much input it keeps in hand (the URL
// encoder's blocks store windows up to 43 bytes past their output while 107 bytes are left),
// nothing lands past the count.
TEST_P(TextKernel, SpecialAtEveryPositionOfTheLastBlocksMatchesReference) {
  const std::vector<std::string> specials =
      GetParam().url ? std::vector<std::string>{"%"} : std::vector<std::string>{"=", " ", "\r\n"};
  for (const std::string& special : specials) {
    for (size_t length = 0; length <= 320; ++length) {
      for (size_t p = length < 192 ? 0 : length - 192; p <= length; ++p) {
        std::string input(length, 'a');
        input.replace(p, special.size(), special);
        input.resize(length);
        expect_same(Bytes(input.begin(), input.end()), 0, p % 64);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// A unit right behind another, the pair at every position of the first blocks and the input
// ending right after it or a little later: a soft break that ends exactly at a block's end with an
// escape after it, in whole blocks and in the block the input ends in. Two blanks ending the first
// block leave them to the next, which moves the blocks after it off 64-byte steps.
TEST_P(TextKernel, UnitPairsAtEveryBlockPositionMatchReference) {
  struct Units {
    std::vector<std::string> firsts;
    std::vector<std::string> seconds;
  };
  const Units units = GetParam().url ? Units{{"%41", "%"}, {"%41", "%"}}
                                     : Units{{"=\r\n", "=\n", "=\r", "=41", " ", "\r\n"},
                                             {"=41", "=\r\n", "=4", "=", " \r\n"}};
  for (const std::string& first : units.firsts) {
    for (const std::string& second : units.seconds) {
      for (size_t p = 0; p <= 200; ++p) {
        for (const bool blanks_ending_the_first_block : {false, true}) {
          std::string prefix(p, 'a');
          if (blanks_ending_the_first_block && p > 64) prefix.replace(62, 2, "  ");
          for (const size_t after : {0, 1, 2, 70}) {
            const std::string input = prefix + first + second + std::string(after, 'b');
            expect_same(Bytes(input.begin(), input.end()), 0, 0);
          }
        }
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Markers too close to all start escapes, at every position of the first chunks, then well-formed
// escapes: a decoder may count from the number of markers alone only while none lies within two
// of another, and must walk from the chunk a tangle is in, so each tangle ends at each of a chunk's
// last positions, with the next escape right after it or a little later.
TEST_P(TextKernel, TangledMarkersBeforeEscapesAtEveryPositionMatchReference) {
  const std::string marker = GetParam().url ? "%" : "=";
  const std::string escape = marker + "41";
  for (const std::string tangle : {"MM", "MMM", "MMMM", "M4M", "MM4", "MAMA", "MM4M"}) {
    std::string marked = tangle;
    for (char& c : marked) {
      if (c == 'M') c = marker[0];
    }
    for (size_t p = 0; p <= 140; ++p) {
      for (const std::string gap : {"", "b", "bb"}) {
        const std::string input = std::string(p, 'a') + marked + gap + codec_harness::repeat(50, escape);
        expect_same(Bytes(input.begin(), input.end()), 0, p % 64);
      }
    }
    if (HasFatalFailure()) return;
  }
}

// Texts of one unit over and over, cut at every length up to several stretches of the
// quoted-printable encoder and its tail: all escapes (the longest encodings, which fill the
// encoders' tail buffers), dense escapes and soft breaks for the decoders, and runs of "=", "%" and
// whitespace that tangle.
TEST_P(TextKernel, OneUnitRepeatedAtEveryLengthMatchesReference) {
  for (const std::string unit : {"\xFF", "=", "%", " ", "\n", "=41", "%41", "=\r\n"}) {
    const std::string text = codec_harness::repeat(700 / unit.size() + 1, unit);
    for (size_t length = 0; length <= 700; ++length) {
      expect_same(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length)), 0, length % 64);
      if (HasFatalFailure()) return;
    }
  }
}

// Hard lines of every length around the line limit, each ending at every position of a 32-byte
// block: plain, with an escaped byte placed so that its escape starts at each of the last columns
// (where it either fits, ends the line at column 76 or moves to the next line), and with a blank
// just before the CR LF. The encoders find such lines one soft line at a time and write each
// whole, in groups that run past the line's end.
TEST_P(TextKernel, HardLinesAroundTheLimitMatchReference) {
  if (GetParam().url) GTEST_SKIP() << "quoted-printable lines";
  for (size_t length = 60; length <= 82; ++length) {
    for (size_t shift = 0; shift < 32; ++shift) {
      std::vector<std::string> lines = {std::string(length, 'a'), std::string(length - 1, 'a') + " "};
      for (size_t escape_at = length - 12; escape_at < length; ++escape_at) {
        for (const char escaped : {'=', '\r', '\n'}) {
          std::string line(length, 'a');
          line[escape_at] = escaped;
          lines.push_back(line);
        }
      }
      for (const std::string& line : lines) {
        const std::string input = std::string(shift, 'b') + "\r\n" + line + "\r\n" + line + "\r\n" + line +
                                  "\r\n" + std::string(shift * 5, 'c');
        expect_same(Bytes(input.begin(), input.end()), 0, 0);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Every pattern of escapes over eight consecutive units, the patterns one after another so that
// their groups fall at every offset of the lines that soft and hard breaks cut out of them; the
// escapes are "=", a lone CR or LF, a UTF-8 lead byte, or a blank before a line end.
TEST_P(TextKernel, EveryEscapePatternOfEightUnitsMatchesReference) {
  if (GetParam().url) GTEST_SKIP() << "quoted-printable escape patterns";
  for (const std::string escape : {"=", "\r", "\n", "\xC3", " \r\n"}) {
    for (const size_t hard_line : {0, 37, 70, 76, 150}) {
      std::string text;
      for (unsigned mask = 0; mask < 256; ++mask) {
        for (unsigned j = 0; j < 8; ++j) {
          text += (mask >> j & 1) != 0 ? escape : "a";
          if (hard_line != 0 && text.size() % hard_line == 0) text += "\r\n";
        }
      }
      for (const size_t shift : {0, 3, 8, 13}) {
        const std::string input = std::string(shift, 'b') + text;
        expect_same(Bytes(input.begin(), input.end()), shift, 0);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Well-formed encoded text short enough for a decoder to take whole, in windows the last of which
// ends at the input's end and overlaps the one before: cut at every length, so that each unit
// meets every position of the last window and of the overlap, and ended by what the end changes
// (blanks it drops, an "=" or escape it cuts short, a soft break, blanks before a line end). Also
// with a unit that no window may take at the start, in the middle or just before that end, and
// cut from a few points of the text, so that each kind of unit meets each window boundary.
TEST_P(TextKernel, ShortWellFormedTextAtEveryLengthMatchesReference) {
  if (GetParam().url) return;
  const std::string text = codec_harness::repeat(12, "ab=3Dc=e9 d=G1x=\r\nef =\nz=C3=A9t");
  for (size_t length = 0; length <= 300; ++length) {
    for (const std::string end :
         {"", " ", "\t \t", "=", "=4", "=4 ", "= ", "=\r", "=\r\n", " \r\n", "x\r\n"}) {
      const std::string cut = text.substr(length % 7, length);
      for (const std::string unit : {"", "==41", " \r\n", "=\rx", "  "}) {
        for (const size_t at : {size_t{0}, length / 2, length - length / 8}) {
          const std::string input = cut.substr(0, at) + unit + cut.substr(at) + end;
          expect_same(Bytes(input.begin(), input.end()), 0, length % 32);
          if (unit.empty()) break;
        }
      }
    }
    if (HasFatalFailure()) return;
  }
}

// The URL decoders take their last 16 to 63 bytes in one block ending at the input's end and, when
// more than one block's width is left, a block before it up to where that one starts; the counts
// take the last bytes as two overlapping loads. A unit at every position of the last bytes of every
// length from one block on, in plain and in escape-dense text: an escape across the blocks' split
// or reaching its last digit from past the first of them, a tangle across the two loads, an
// escape cut short by the end.
TEST_P(TextKernel, UrlUnitsAcrossTheLastBlocksMatchReference) {
  if (!GetParam().url) GTEST_SKIP() << "URL component tails";
  for (const std::string background : {"a", "%41"}) {
    for (const std::string unit : {"%41", "%%4", "%4%", "%", "%4"}) {
      for (size_t length = 16; length <= 130; ++length) {
        const std::string text = codec_harness::repeat(length / background.size() + 1, background);
        for (size_t p = length < 66 ? 0 : length - 66; p < length; ++p) {
          std::string input = text.substr(0, length);
          input.replace(p, unit.size(), unit);
          input.resize(length);
          expect_same(Bytes(input.begin(), input.end()), 0, p % 32);
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The URL encoders write their last 16 input bytes as a chunk that ends the output, moving back the
// group stores that would cross the end: every number of escapes in each group of four of them,
// at one end of the group or the other, after text of every length the blocks and the groups of
// the bytes before them take, free of escapes or all escapes.
TEST_P(TextKernel, EscapesPerGroupOfTheLastSixteenMatchReference) {
  if (!GetParam().url) GTEST_SKIP() << "URL component escapes";
  for (size_t before = 0; before <= 64; ++before) {
    for (const uint8_t lead : {'a', ' '}) {
      for (unsigned counts = 0; counts < 5 * 5 * 5 * 5; ++counts) {
        Bytes input(before, lead);
        unsigned left = counts;
        for (unsigned k = 0; k < 4; ++k, left /= 5) {
          const unsigned escapes = left % 5;
          for (unsigned j = 0; j < 4; ++j) {
            const bool escaped = (counts + k) % 2 == 0 ? j < escapes : j >= 4 - escapes;
            input.push_back(escaped ? '%' : 'b');
          }
        }
        expect_same(input, before % 7, before % 32);
      }
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, TextKernel, testing::ValuesIn(all_kernels()),
                         [](const testing::TestParamInfo<Kernel>& kernel) { return kernel.param.name; });

}  // namespace
