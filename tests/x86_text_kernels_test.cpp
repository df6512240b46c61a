// The quoted-printable and URL component kernels against the scalar walks: same counts, same
// bytes, nothing written past the count, at every length, alignment and position of the bytes
// that change a walk's course.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "codecs/x86/cpu.h"
#include "codecs/x86/dispatch.h"
#include "tests/codec_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Transform {
  uint64_t (*size_of)(const uint8_t*, size_t);
  void (*write)(const uint8_t*, size_t, uint8_t*);
};

struct Kernel {
  std::string name;
  bool supported;
  Transform reference;
  Transform vector;
};

void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

std::vector<Kernel> all_kernels() {
  namespace x86 = codecs::x86;
  std::vector<Kernel> kernels;
  for (const x86::SimdLevel level : {x86::SimdLevel::kSsse3, x86::SimdLevel::kAvx2}) {
    const bool supported = level <= x86::detected_level();
    const std::string suffix = level == x86::SimdLevel::kSsse3 ? "Ssse3" : "Avx2";
    const x86::TextCodecKernels& scalar_qp = x86::quoted_printable_kernels(x86::SimdLevel::kScalar);
    const x86::TextCodecKernels& scalar_url = x86::url_component_kernels(x86::SimdLevel::kScalar);
    const x86::TextCodecKernels& qp = x86::quoted_printable_kernels(level);
    const x86::TextCodecKernels& url = x86::url_component_kernels(level);
    kernels.push_back({"QpEncode" + suffix,
                       supported,
                       {scalar_qp.encoded_size, scalar_qp.encode},
                       {qp.encoded_size, qp.encode}});
    kernels.push_back({"QpDecode" + suffix,
                       supported,
                       {scalar_qp.decoded_size, scalar_qp.decode},
                       {qp.decoded_size, qp.decode}});
    kernels.push_back({"UrlEncode" + suffix,
                       supported,
                       {scalar_url.encoded_size, scalar_url.encode},
                       {url.encoded_size, url.encode}});
    kernels.push_back({"UrlDecode" + suffix,
                       supported,
                       {scalar_url.decoded_size, scalar_url.decode},
                       {url.decoded_size, url.decode}});
  }
  return kernels;
}

// The bytes either codec treats apart from plain text, and plain bytes beside them.
const Bytes kAlphabet = {'%',  '=',  '.', '\r', '\n', ' ', '\t', 0xC3,
                         0xFF, 0x00, 'a', '4',  'F',  'g', '-',  '_'};

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

class TextKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!GetParam().supported) GTEST_SKIP() << "this CPU lacks the instruction set";
  }

  // Runs the kernel on `input` read from `in_offset` bytes into its block (which ends with the
  // input) and written `out_offset` bytes into the output, and compares with the scalar walk.
  void expect_same(const Bytes& input, size_t in_offset, size_t out_offset) {
    const Kernel& k = GetParam();
    const std::string expected =
        codec_harness::run(k.reference.size_of, k.reference.write, as_string(input));
    Bytes in_block(in_offset + input.size());
    std::copy(input.begin(), input.end(), in_block.begin() + in_offset);
    const uint8_t* in = in_block.data() + in_offset;
    const uint64_t size = k.vector.size_of(in, input.size());
    ASSERT_EQ(size, expected.size()) << "count, input " << testing::PrintToString(input);
    std::string written[2];
    const uint8_t fills[2] = {0x00, 0xFF};
    for (int f = 0; f < 2; ++f) {
      Bytes out(out_offset + size + codec_harness::kGuardSize, fills[f]);
      k.vector.write(in, input.size(), out.data() + out_offset);
      for (size_t g = out_offset + size; g < out.size(); ++g) {
        ASSERT_EQ(out[g], fills[f])
            << "written past the count, input " << testing::PrintToString(input);
      }
      written[f].assign(out.begin() + out_offset, out.begin() + out_offset + size);
    }
    ASSERT_EQ(written[0], expected) << "input " << testing::PrintToString(input);
    ASSERT_EQ(written[1], expected) << "input " << testing::PrintToString(input);
  }
};

// Random text over the alphabet at every length, at every alignment of input and of output.
TEST_P(TextKernel, EveryLengthAndAlignmentMatchesScalar) {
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
// boundary (and each column of a quoted-printable line) meets each of them.
TEST_P(TextKernel, SpecialBytesAtEveryPositionMatchScalar) {
  const Bytes plain_runs[] = {Bytes(200, 'a'), Bytes(200, 0xC3)};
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

// Every byte value at every position of a 32-byte chunk: the classifiers see all 256.
TEST_P(TextKernel, EveryByteValueAtEveryChunkPositionMatchesScalar) {
  for (size_t shift = 0; shift < 32; ++shift) {
    Bytes input(256 + shift, 'a');
    for (unsigned v = 0; v < 256; ++v) input[shift + v] = static_cast<uint8_t>(v);
    expect_same(input, 0, 0);
  }
}

// Runs of escapes, then whitespace, then what decides the whitespace's fate, at every offset: a
// chunk then yields anywhere from 0 to 16 bytes, some of them held back.
TEST_P(TextKernel, EscapeRunsBeforeWhitespaceMatchScalar) {
  for (const std::string escape : {"=41", "%41"}) {
    for (const std::string end : {"x", "\r\n", "=\r\n", "=41", ""}) {
      for (size_t escapes = 0; escapes <= 6; ++escapes) {
        for (size_t spaces = 0; spaces <= 17; ++spaces) {
          const std::string text =
              codec_harness::repeat(escapes, escape) + std::string(spaces, ' ') + end;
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
TEST_P(TextKernel, EncodedTextAtEveryLengthMatchesScalar) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes random(300);
  for (uint8_t& b : random) b = static_cast<uint8_t>(byte(rng));
  const std::string encoded[] = {
      codec_harness::run(codecs::url_component::scalar::encoded_size,
                         codecs::url_component::scalar::encode, as_string(random)),
      codec_harness::run(codecs::quoted_printable::scalar::encoded_size,
                         codecs::quoted_printable::scalar::encode, as_string(random)),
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
// of the chunks a kernel reads.
TEST_P(TextKernel, PeriodicSpecialsMatchScalar) {
  const std::string specials[] = {".", " ", "\xC3", "\r", "\n", "\r\n", "=41", " \r\n"};
  for (const std::string& special : specials) {
    for (size_t period = special.size(); period <= 90; ++period) {
      std::string input;
      while (input.size() < 700) input += std::string(period - special.size(), 'a') + special;
      expect_same(Bytes(input.begin(), input.end()), 0, 0);
      if (HasFatalFailure()) return;
    }
  }
}

// Long text whose end decodes to little or nothing (whitespace dropped at a line end, soft breaks,
// escapes): a decoder's stores must stop short of the exact end although much input is left.
TEST_P(TextKernel, EndsThatYieldLittleMatchScalar) {
  for (const std::string unit : {" ", "=\r\n", "=41", "%41", "\r\n"}) {
    for (size_t units = 0; units <= 90; ++units) {
      for (size_t prefix : {200, 231}) {
        const std::string input =
            std::string(prefix, 'a') + codec_harness::repeat(units, unit) + " \r\n";
        expect_same(Bytes(input.begin(), input.end()), 0, 0);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Long random inputs, dense and sparse in special bytes, cross many chunks with their state.
TEST_P(TextKernel, LongInputsMatchScalar) {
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

INSTANTIATE_TEST_SUITE_P(Levels, TextKernel, testing::ValuesIn(all_kernels()),
                         [](const testing::TestParamInfo<Kernel>& kernel) {
                           return kernel.param.name;
                         });

}  // namespace
