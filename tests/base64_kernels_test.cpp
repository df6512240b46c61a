// Every vector Base64 kernel against the scalar reference on the same inputs.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/base64.h"
#include "codecs/x86/cpu.h"
#include "codecs/x86/dispatch.h"

namespace b64 = codecs::base64;
namespace x86 = codecs::x86;
using x86::SimdLevel;

namespace {

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardSize = 40;

// Bytes that end where an inaccessible page begins, so that a kernel reading one byte too far
// faults. Their start moves through every alignment as the length does.
class PageEndBytes {
 public:
  explicit PageEndBytes(const std::string& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + size_ - page, page, PROT_NONE);
    data_ = base_ + size_ - page - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  PageEndBytes(const PageEndBytes&) = delete;
  PageEndBytes& operator=(const PageEndBytes&) = delete;
  ~PageEndBytes() { munmap(base_, size_); }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t size_;
};

// An output of `size` bytes at `shift` bytes past a 64-byte boundary, with guards either side.
class GuardedOutput {
 public:
  GuardedOutput(size_t size, size_t shift) : size_(size), start_(kGuardSize + shift) {
    buffer_.assign(64 + start_ + size + kGuardSize, kGuardByte);
    const size_t misfit = reinterpret_cast<uintptr_t>(buffer_.data()) % 64;
    start_ += misfit == 0 ? 0 : 64 - misfit;
  }
  uint8_t* data() { return buffer_.data() + start_; }
  std::string written() const { return std::string(buffer_.begin() + start_, buffer_.begin() + start_ + size_); }
  bool guards_intact() const {
    for (size_t i = 0; i < buffer_.size(); ++i) {
      if ((i < start_ || i >= start_ + size_) && buffer_[i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  size_t size_;
  size_t start_;
  std::vector<uint8_t> buffer_;
};

std::string scalar_encode(const std::string& data, int lineWrap) {
  std::string text(b64::encoded_size(data.size(), lineWrap), '\0');
  b64::scalar::encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), lineWrap,
                      reinterpret_cast<uint8_t*>(text.data()));
  return text;
}

std::string scalar_decode(const std::string& text) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  std::string data(3 * b64::scalar::alphabet_characters(in, text.size()) / 4, '\0');
  b64::scalar::decode(in, text.size(), reinterpret_cast<uint8_t*>(data.data()));
  return data;
}

testing::AssertionResult same_output(GuardedOutput& out, const std::string& expected) {
  if (!out.guards_intact()) return testing::AssertionFailure() << "wrote outside its " << expected.size() << " bytes";
  if (out.written() != expected) {
    return testing::AssertionFailure() << "wrote " << testing::PrintToString(out.written()) << "\n expected "
                                       << testing::PrintToString(expected);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult encodes_like_scalar(const x86::Base64Kernels& kernels, const uint8_t* in,
                                             const std::string& data, int lineWrap, size_t out_shift) {
  const std::string expected = scalar_encode(data, lineWrap);
  GuardedOutput out(expected.size(), out_shift);
  kernels.encode(in, data.size(), lineWrap, out.data());
  return same_output(out, expected) << " (length " << data.size() << ", lineWrap " << lineWrap << ")";
}

testing::AssertionResult encodes_like_scalar(const x86::Base64Kernels& kernels, const std::string& data,
                                             int lineWrap, size_t out_shift) {
  const PageEndBytes in(data);
  return encodes_like_scalar(kernels, in.data(), data, lineWrap, out_shift);
}

testing::AssertionResult decodes_like_scalar(const x86::Base64Kernels& kernels, const std::string& text,
                                             size_t out_shift = 0) {
  const PageEndBytes in(text);
  const uint64_t expected_characters = b64::scalar::alphabet_characters(in.data(), text.size());
  const uint64_t characters = kernels.alphabet_characters(in.data(), text.size());
  if (characters != expected_characters) {
    return testing::AssertionFailure() << "counted " << characters << " characters, expected " << expected_characters
                                       << " in " << testing::PrintToString(text);
  }
  const std::string expected = scalar_decode(text);
  GuardedOutput out(expected.size(), out_shift);
  kernels.decode(in.data(), text.size(), out.data());
  return same_output(out, expected) << " decoding " << testing::PrintToString(text);
}

std::string random_bytes(std::mt19937& random, size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class Base64KernelTest : public testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (GetParam() > x86::detected_level()) GTEST_SKIP() << "this CPU has no " << x86::level_name(GetParam());
  }
  const x86::Base64Kernels& kernels() const { return x86::base64_kernels(GetParam()); }
};

// Widths around the steps of 16 and 32 characters, the usual 64 and 76, and requests that round.
const int kLineWraps[] = {0, 4, 8, 12, 16, 20, 28, 32, 36, 44, 48, 64, 72, 76, 80, 100, 128, 5, 63, 77, 3, -4};

TEST_P(Base64KernelTest, EncodesEveryLengthAtEveryWidth) {
  std::mt19937 random(6);
  for (const int lineWrap : kLineWraps) {
    for (size_t n = 0; n <= 400; ++n) {
      ASSERT_TRUE(encodes_like_scalar(kernels(), random_bytes(random, n), lineWrap, n % 32));
    }
  }
}

TEST_P(Base64KernelTest, EncodesAtEveryAlignment) {
  std::mt19937 random(7);
  const std::string data = random_bytes(random, 250);
  for (const int lineWrap : {0, 64, 76}) {
    for (size_t in_shift = 0; in_shift < 32; ++in_shift) {
      std::vector<uint8_t> in(in_shift + data.size());
      std::memcpy(in.data() + in_shift, data.data(), data.size());
      for (size_t out_shift = 0; out_shift < 32; ++out_shift) {
        ASSERT_TRUE(encodes_like_scalar(kernels(), in.data() + in_shift, data, lineWrap, out_shift)) << in_shift;
      }
    }
  }
}

TEST_P(Base64KernelTest, DecodesEncodedTextOfEveryLengthAndLayout) {
  std::mt19937 random(8);
  for (const int lineWrap : {0, 4, 64, 72, 76, 80, 100}) {
    for (size_t n = 0; n <= 400; ++n) {
      const std::string text = scalar_encode(random_bytes(random, n), lineWrap);
      std::string unpadded = text.substr(0, text.find('='));
      std::string lf_lines = text;
      for (size_t at; (at = lf_lines.find('\r')) != std::string::npos;) lf_lines.erase(at, 1);
      for (const std::string& variant : {text, unpadded, lf_lines}) {
        ASSERT_TRUE(decodes_like_scalar(kernels(), variant, n % 32));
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
      {scalar_encode(random_bytes(random, 72), 0), every_byte},
      {scalar_encode(random_bytes(random, 144), 64), kSelection},
      {scalar_encode(random_bytes(random, 162), 72), kSelection},
      {scalar_encode(random_bytes(random, 171), 76), kSelection},
  };
  for (const auto& c : cases) {
    for (size_t at = 0; at <= c.text.size(); ++at) {
      for (const char byte : c.bytes) {
        std::string inserted = c.text;
        inserted.insert(at, 1, byte);
        ASSERT_TRUE(decodes_like_scalar(kernels(), inserted, at % 32));
        if (at == c.text.size()) continue;
        std::string replaced = c.text;
        replaced[at] = byte;
        ASSERT_TRUE(decodes_like_scalar(kernels(), replaced));
      }
    }
  }
}

TEST_P(Base64KernelTest, DecodesLineBreaksAtAnyTwoPositions) {
  std::mt19937 random(10);
  const std::string text = scalar_encode(random_bytes(random, 60), 0);
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second = first; second <= text.size(); ++second) {
      std::string broken = text;
      broken.insert(second, "\r\n");
      broken.insert(first, "\r\n");
      ASSERT_TRUE(decodes_like_scalar(kernels(), broken));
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
    ASSERT_TRUE(decodes_like_scalar(kernels(), text, trial % 32));
  }
}

// Texts of many KiB, so that the count's per-lane tallies fold many times: lanes that wrapped
// would miss whole multiples of 256 characters.
TEST_P(Base64KernelTest, CountsAndDecodesLongTexts) {
  std::mt19937 random(12);
  const std::string lines = scalar_encode(random_bytes(random, 15000), 76);
  std::string pad_midway = lines;
  pad_midway[12345] = '=';
  std::string junk = lines;
  for (size_t at = 0; at < junk.size(); at += 97) junk[at] = "\0 -\x80\xff!"[at % 6];
  std::string every_byte_but_pad = random_bytes(random, 20000);
  for (char& c : every_byte_but_pad) c = c == '=' ? 'A' : c;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"all A", std::string(20000, 'A')},
      {"random bytes without =", every_byte_but_pad},
      {"all /", std::string(20000, '/')},
      {"all LF", std::string(20000, '\n')},
      {"unwrapped", scalar_encode(random_bytes(random, 15000), 0)},
      {"CR LF lines", lines},
      {"lines with = midway", pad_midway},
      {"lines with junk", junk},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut < 5; ++cut) {
      ASSERT_TRUE(decodes_like_scalar(kernels(), c.text.substr(0, c.text.size() - cut), cut)) << c.name;
    }
  }
}

// The count takes several steps at a time before it looks for "=": one anywhere among them ends
// the text there.
TEST_P(Base64KernelTest, CountsUpToTheFirstPadAtAnyPosition) {
  std::mt19937 random(13);
  for (const int lineWrap : {0, 76}) {
    const std::string text = scalar_encode(random_bytes(random, 900), lineWrap);
    for (size_t at = 0; at < text.size(); ++at) {
      std::string padded = text;
      padded[at] = '=';
      ASSERT_TRUE(decodes_like_scalar(kernels(), padded, at % 32)) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, Base64KernelTest, testing::Values(SimdLevel::kSsse3, SimdLevel::kAvx2),
                         [](const testing::TestParamInfo<SimdLevel>& info) { return x86::level_name(info.param); });

TEST(SimdLevel, ForcingLowersButNeverRaises) {
  struct Case {
    const char* forced;
    SimdLevel detected;
    SimdLevel expected;
  };
  const Case cases[] = {
      {nullptr, SimdLevel::kAvx2, SimdLevel::kAvx2},      {"scalar", SimdLevel::kAvx2, SimdLevel::kScalar},
      {"ssse3", SimdLevel::kAvx2, SimdLevel::kSsse3},     {"avx2", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"avx2", SimdLevel::kSsse3, SimdLevel::kSsse3},     {"ssse3", SimdLevel::kScalar, SimdLevel::kScalar},
      {"AVX2", SimdLevel::kSsse3, SimdLevel::kSsse3},     {"", SimdLevel::kAvx2, SimdLevel::kAvx2},
      {"sse9", SimdLevel::kScalar, SimdLevel::kScalar},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x86::chosen_level(c.forced, c.detected), c.expected) << (c.forced ? c.forced : "(unset)");
  }
}

TEST(SimdLevel, DispatchUsesTheProcessLevel) {
  EXPECT_EQ(&x86::base64_kernels(), &x86::base64_kernels(x86::process_level()));
}

}  // namespace
