// Results longer than the signed 32-bit length the host's MIVOBuildString takes: every method gives
// nil, releases its input and builds nothing; a result of exactly that length is still asked for. The inputs
// are host string records over memory mapped for the purpose, so no test allocates gigabytes: an unreadable
// page where the result size follows from the length alone (EncodeBase64 must not read a byte), zero pages or
// one small file mapped over and over where the size needs a counting pass. The encoders' counts past
// 32 bits are checked at every level on such zero pages too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/x86/dispatch.h"
#include "standin/misaligned_call.h"
#include "tests/plugin_fixture.h"
#include "tests/simd_levels.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A read-only mapping, unmapped at the end of the test.
class Mapping {
 public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (at_ != nullptr) munmap(at_, size_);
  }
  // `size` bytes that cannot be read at all.
  bool unreadable(size_t size) { return map(size, PROT_NONE); }
  // `size` zero bytes, backed by the kernel's shared zero page.
  bool zeros(size_t size) { return map(size, PROT_READ); }
  // Zero bytes up to `tail`, which ends the range: only the pages it is written to take memory.
  bool zeros_ending_in(size_t size, const std::string& tail) {
    if (tail.size() > size || !map(size, PROT_READ | PROT_WRITE)) return false;
    std::memcpy(at_ + size - tail.size(), tail.data(), tail.size());
    return true;
  }
  // `size` bytes of `byte`: one small file, filled once, mapped over the whole range.
  bool repeated(size_t size, uint8_t byte) {
    constexpr size_t kTile = 4 * kMiB;
    if (size % kTile != 0 || !map(size, PROT_NONE)) return false;
    const int file = memfd_create("oversize-tile", 0);
    if (file < 0) return false;
    const std::vector<uint8_t> tile(kTile, byte);
    bool ok = write(file, tile.data(), kTile) == static_cast<ssize_t>(kTile);
    for (size_t offset = 0; ok && offset < size; offset += kTile)
      ok = mmap(at_ + offset, kTile, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0) != MAP_FAILED;
    close(file);
    return ok;
  }
  const uint8_t* at() const { return at_; }
  size_t size() const { return size_; }

 private:
  bool map(size_t size, int protection) {
    void* at = mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return false;
    at_ = static_cast<uint8_t*>(at);
    size_ = size;
    return true;
  }
  uint8_t* at_ = nullptr;
  size_t size_ = 0;
};

// The input's references go through these instead of the stand-in host's string store, which could
// not hold a record over a mapping.
int gLocks = 0;
int gUnlocks = 0;
void count_lock(MIVOstringStruct*) { ++gLocks; }
void count_unlock(MIVOstringStruct*) { ++gUnlocks; }

// Stands in for the host's MIVOBuildString where a result may just fit: notes the length asked
// for and answers null, so that nothing is allocated.
int64_t gLengthAsked = -1;
MIVOstringStruct* note_length_and_refuse(const char*, int length) {
  gLengthAsked = length;
  return nullptr;
}

class OversizeResultTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    gLocks = gUnlocks = 0;
    host.extra_routines["MIVOLockString"] = reinterpret_cast<void*>(&count_lock);
    host.extra_routines["MIVOUnlockString"] = reinterpret_cast<void*>(&count_unlock);
    enter();
  }

  // Calls the method on a record whose text starts at `text` and whose length word says `length`.
  void expect_nil_and_nothing_built(const char* method, const uint8_t* text, uint32_t length,
                                    uint32_t argument) {
    SCOPED_TRACE(std::string(method) + " on " + std::to_string(length) + " bytes, argument " +
                 std::to_string(argument));
    const MIVOmethodDefinition* record = host.registered_method(method);
    ASSERT_NE(record, nullptr);
    // The text begins one byte into the buffer; the length byte before it is never read.
    MIVOstringStruct data = {0, const_cast<uint8_t*>(text) - 1, 0, length};
    host.clear_events();
    gLocks = gUnlocks = 0;
    const uint32_t result =
        standin::call_misaligned(record->routine, reinterpret_cast<uint32_t>(&data), argument, 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(gLocks, 1);
    EXPECT_EQ(gUnlocks, 1);
    EXPECT_EQ(host.call_names(), std::vector<std::string>{}) << "a string was built, tagged or handed on";
    EXPECT_TRUE(host.strings.take_faults().empty());
  }
};

TEST_F(OversizeResultTest, AResultOfExactlyTheLimitIsAskedFor) {
  // Every zero byte becomes "%00" and every "A" stays one byte: 715827882 zeros and one "A" make
  // INT32_MAX bytes, one more "A" makes one byte too many.
  constexpr size_t kZeros = 715827882;
  struct Case {
    std::string tail;
    int64_t length_asked;  // -1: the host is not asked
  };
  const Case cases[] = {{"A", INT32_MAX}, {"AA", -1}};
  host.extra_routines["MIVOBuildString"] = reinterpret_cast<void*>(&note_length_and_refuse);
  const MIVOmethodDefinition* record = host.registered_method("EncodeURLComponent");
  ASSERT_NE(record, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(kZeros) + " zeros, then " + c.tail);
    Mapping input;
    ASSERT_TRUE(input.zeros_ending_in(kZeros + c.tail.size(), c.tail)) << "no room for 683 MiB of zero pages";
    MIVOstringStruct data = {0, const_cast<uint8_t*>(input.at()) - 1, 0, static_cast<uint32_t>(input.size())};
    gLocks = gUnlocks = 0;
    gLengthAsked = -1;
    const uint32_t result =
        standin::call_misaligned(record->routine, reinterpret_cast<uint32_t>(&data), 0, 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(gLengthAsked, c.length_asked);
    EXPECT_EQ(gLocks, 1);
    EXPECT_EQ(gUnlocks, 1);
  }
}

const uint32_t kUTF8 = reinterpret_cast<uint32_t>(standin::encoding_named("UTF-8"));

TEST_F(OversizeResultTest, EncodeBase64RefusesFromTheLengthAloneWithoutReading) {
  Mapping page;
  ASSERT_TRUE(page.unreadable(static_cast<size_t>(sysconf(_SC_PAGESIZE))));
  // From 1610612734 input bytes on, the characters alone pass INT32_MAX; CR LF pairs bring the
  // threshold down for narrower lines.
  for (uint32_t length : {0x80000000u, 0xFFFFFFFFu, 1610612734u})
    for (int lineWrap : {76, 4, 0, -1})
      expect_nil_and_nothing_built("EncodeBase64", page.at(), length, lineWrap);
}

TEST_F(OversizeResultTest, EncodersCountingPastTheLimit) {
  // Every zero byte is escaped into 3 characters: 768 MiB become more than 2 GiB.
  Mapping zeros;
  ASSERT_TRUE(zeros.zeros(768 * kMiB)) << "no room for 768 MiB of zero pages";
  expect_nil_and_nothing_built("EncodeQuotedPrintable", zeros.at(), zeros.size(), 0);
  expect_nil_and_nothing_built("EncodeURLComponent", zeros.at(), zeros.size(), 0);
}

TEST_F(OversizeResultTest, DecodersCountingPastTheLimit) {
  // Zero bytes are copied one for one by both decoders: 2 GiB and 64 MiB of them.
  Mapping zeros;
  if (!zeros.zeros(2112 * kMiB)) GTEST_SKIP() << "no room for 2112 MiB of zero pages in this process";
  expect_nil_and_nothing_built("DecodeQuotedPrintable", zeros.at(), zeros.size(), kUTF8);
  expect_nil_and_nothing_built("DecodeURLComponent", zeros.at(), zeros.size(), kUTF8);
}

TEST_F(OversizeResultTest, DecodeBase64CountingPastTheLimit) {
  // 3 bytes per 4 characters: 2868 MiB of "A" decode to more than 2 GiB.
  Mapping text;
  if (!text.repeated(2868 * kMiB, 'A')) GTEST_SKIP() << "no room for 2868 MiB of text in this process";
  expect_nil_and_nothing_built("DecodeBase64", text.at(), text.size(), kUTF8);
}

// Counts past 32 bits at every level, each kernel's own and the scalar ones: just under 2 GiB of
// zero bytes, each escaped into 3 characters, and for quoted-printable a soft break after every 23
// escapes. Any sum of the count's pieces kept in 32 bits wraps (a URL count of the input's length
// and twice its escapes would give 2 GiB less 6 for 6 GiB less 6); and the input is short enough
// for a 32-bit count of its lines where a 64-bit one is due.
class OversizeCountTest : public testing::TestWithParam<codecs::x86::SimdLevel> {
 protected:
  void SetUp() override { SKIP_WITHOUT_LEVEL(GetParam()); }
};

TEST_P(OversizeCountTest, EncodedCountsPast32Bits) {
  constexpr size_t kZeros = (size_t{1} << 31) - 2;
  Mapping zeros;
  ASSERT_TRUE(zeros.zeros(kZeros)) << "no room for 2 GiB of zero pages";
  const codecs::x86::SimdLevel level = GetParam();
  EXPECT_EQ(codecs::x86::url_component_kernels(level).encoded_size(zeros.at(), kZeros), 3 * uint64_t{kZeros});
  EXPECT_EQ(codecs::x86::quoted_printable_kernels(level).encoded_size(zeros.at(), kZeros),
            3 * uint64_t{kZeros} + 3 * ((kZeros - 1) / 23));
}

INSTANTIATE_TEST_SUITE_P(Levels, OversizeCountTest, testing::ValuesIn(simd_levels::kAll), simd_levels::name);

}  // namespace
