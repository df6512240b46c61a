// Host threads making the plug-in's first calls at once: every routine slot and the DefineEncoding
// slot are filled by whichever threads get there, and every result must still be right. Each round loads a
// fresh private copy, so every round races the first use.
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

const Case kCases[] = {
    {"DecodeBase64", "aGVs\r\nbG8", "hello"},
    {"DecodeQuotedPrintable", "caf=C3=A9=\r\n!", "caf\xC3\xA9!"},
    {"DecodeURLComponent", "%41%00b%", "A\0b\0"s},
    {"EncodeBase64",
     "\xFF\xFE\xFD"
     "abcd",
     "//79YWJj\r\nZA=="},
    {"EncodeQuotedPrintable", "a.b=c ", "a=2Eb=3Dc=20"},
    {"EncodeURLComponent", "a b/~", "a%20b%2F%7E"},
};
constexpr int kLineWrap = 8;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 30;
constexpr int kRounds = 60;

// Each thread's input is locked and released through these, which take no lock of the host's: a
// mutex there would line the threads up before they reach the plug-in's caches, and would hide a
// race from DRD too. Other strings go to the host's store as usual.
thread_local MIVOstringStruct* tInput = nullptr;
thread_local int tInputLocks = 0;
thread_local int tInputUnlocks = 0;
void lock_input(MIVOstringStruct* s) {
  if (s == tInput) {
    ++tInputLocks;
  } else {
    standin::Host::current()->strings.lock(s);
  }
}
void unlock_input(MIVOstringStruct* s) {
  if (s == tInput) {
    ++tInputUnlocks;
  } else {
    standin::Host::current()->strings.unlock(s);
  }
}

// What one thread found wrong, if anything. All threads of a round start with the same method, so
// its first use has every thread racing for it; the rounds take turns at which method that is.
std::string call_all(standin::Host& host, int round, const std::vector<MIVOstringStruct*>& inputs) {
  const standin::TextEncodingObject* utf8 = standin::encoding_named("UTF-8");
  std::string first_fault;
  for (int i = 0; i < kCallsPerThread; ++i) {
    const Case& c = kCases[(round + i) % std::size(kCases)];
    const MIVOmethodDefinition* method = host.registered_method(c.method);
    const bool decoder = c.method[0] == 'D';
    const uint32_t argument = decoder ? reinterpret_cast<uint32_t>(utf8) : kLineWrap;
    MIVOstringStruct* data = inputs[i];
    tInput = data;
    tInputLocks = tInputUnlocks = 0;
    auto* result = reinterpret_cast<MIVOstringStruct*>(
        standin::call_misaligned(method->routine, reinterpret_cast<uint32_t>(data), argument, 0));
    std::string fault;
    if (!host.strings.is_live(result)) {
      fault = "no live result";
    } else if (host.strings.bytes(result) != c.expected) {
      fault = "wrong bytes " + testing::PrintToString(host.strings.bytes(result));
    } else if (host.strings.encoding(result) != (decoder ? utf8->code : kMIVOEncodingASCII)) {
      fault = "wrong encoding tag";
    } else if (host.strings.references(result) != 1 || tInputLocks != 1 || tInputUnlocks != 1) {
      fault = "references not given back";
    }
    host.strings.unlock(result);
    host.strings.unlock(data);
    if (!fault.empty() && first_fault.empty()) first_fault = std::string(c.method) + ": " + fault;
  }
  return first_fault;
}

TEST(FirstUseThreads, EveryCacheFilledByRacingFirstCalls) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    standin::Host host;
    std::string error;
    ASSERT_TRUE(host.load(QUORVANE_PLUGIN, &error, /*private_copy=*/true)) << error;
    host.extra_routines["MIVOLockString"] = reinterpret_cast<void*>(&lock_input);
    host.extra_routines["MIVOUnlockString"] = reinterpret_cast<void*>(&unlock_input);
    ASSERT_TRUE(host.enter(&error)) << error;
    ASSERT_EQ(host.registered.size(), std::size(kCases));

    std::atomic<int> waiting{kThreads};
    std::vector<std::string> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The inputs are made first: the store's mutex would otherwise order the first calls.
        std::vector<MIVOstringStruct*> inputs;
        for (int i = 0; i < kCallsPerThread; ++i) {
          const std::string& input = kCases[(round + i) % std::size(kCases)].input;
          inputs.push_back(host.strings.create(input.data(), input.size(), standin::kNoEncoding));
        }
        // All threads make their first call together.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        faults[t] = call_all(host, round, inputs);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_TRUE(host.strings.take_faults().empty());
    EXPECT_TRUE(host.strings.live().empty());
  }
}

}  // namespace
