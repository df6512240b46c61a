// Host threads making the plug-in's first calls at once: every routine slot, the DefineEncoding
// slot and the Base64 reverse table are filled by whichever threads get there, and every result
// must still be right. Each round loads a fresh private copy, so every round races the first use.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "standin/host.h"
#include "standin/misaligned_call.h"

namespace {

using namespace std::string_literals;

struct Case {
  const char* method;
  std::string input;
  std::string expected;
};

// Decoders first, so that their slots and the table are among the first uses raced.
const Case kCases[] = {
    {"DecodeBase64", "aGVs\r\nbG8", "hello"},
    {"DecodeQuotedPrintable", "caf=C3=A9=\r\n!", "caf\xC3\xA9!"},
    {"DecodeURLComponent", "%41%00b%", "A\0b\0"s},
    {"EncodeBase64", "\xFF\xFE\xFD" "abcd", "//79YWJj\r\nZA=="},
    {"EncodeQuotedPrintable", "a.b=c ", "a=2Eb=3Dc=20"},
    {"EncodeURLComponent", "a b/~", "a%20b%2F%7E"},
};
constexpr int kLineWrap = 8;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 30;
constexpr int kRounds = 8;

// What one thread found wrong, if anything.
std::string call_all(standin::Host& host, int thread) {
  const standin::TextEncodingObject* utf8 = standin::encoding_named("UTF-8");
  for (int i = 0; i < kCallsPerThread; ++i) {
    // Each thread starts at a different method, so every method has several first callers.
    const Case& c = kCases[(thread + i) % std::size(kCases)];
    const MIVOmethodDefinition* method = host.registered_method(c.method);
    const bool decoder = c.method[0] == 'D';
    const uint32_t argument = decoder ? reinterpret_cast<uint32_t>(utf8) : kLineWrap;
    MIVOstringStruct* data = host.strings.create(c.input.data(), c.input.size(), standin::kNoEncoding);
    auto* result = reinterpret_cast<MIVOstringStruct*>(
        standin::call_misaligned(method->routine, reinterpret_cast<uint32_t>(data), argument, 0));
    std::string fault;
    if (!host.strings.is_live(result)) {
      fault = "no live result";
    } else if (host.strings.bytes(result) != c.expected) {
      fault = "wrong bytes " + testing::PrintToString(host.strings.bytes(result));
    } else if (host.strings.encoding(result) != (decoder ? utf8->code : kMIVOEncodingASCII)) {
      fault = "wrong encoding tag";
    } else if (host.strings.references(result) != 1 || host.strings.references(data) != 1) {
      fault = "references not given back";
    }
    host.strings.unlock(result);
    host.strings.unlock(data);
    if (!fault.empty()) return std::string(c.method) + ": " + fault;
  }
  return {};
}

TEST(FirstUseThreads, EveryCacheFilledByRacingFirstCalls) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    standin::Host host;
    std::string error;
    ASSERT_TRUE(host.load(QUORVANE_PLUGIN, &error, /*private_copy=*/true)) << error;
    ASSERT_TRUE(host.enter(&error)) << error;
    ASSERT_EQ(host.registered.size(), std::size(kCases));

    std::atomic<int> waiting{kThreads};
    std::vector<std::string> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // All threads make their first call together.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        faults[t] = call_all(host, t);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_TRUE(host.strings.take_faults().empty());
    EXPECT_TRUE(host.strings.live().empty());
  }
}

}  // namespace
