// The six methods end to end on the stand-in host: host-call order, references, tags, hand-off.
#include <random>
#include <string>
#include <vector>

#include "codecs/base64.h"
#include "reference/walks.h"
#include "tests/plugin_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

const standin::TextEncodingObject* utf8() { return standin::encoding_named("UTF-8"); }

using MethodTest = EnteredPluginTest;

struct Case {
  const char* method;
  std::string input;
  std::string expected;
};

TEST_F(MethodTest, EncodersTagTheirResultAsASCII) {
  const Case cases[] = {
      {"EncodeBase64", "hello", "aGVsbG8="},
      {"EncodeBase64", "", ""},
      {"EncodeQuotedPrintable", "a.b=c", "a=2Eb=3Dc"},
      {"EncodeQuotedPrintable", "", ""},
      {"EncodeURLComponent", "Hello, World! ~x", "Hello%2C%20World%21%20%7Ex"},
      {"EncodeURLComponent", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + testing::PrintToString(c.input));
    host.clear_events();
    const Result result = call(c.method, c.input, {76, nullptr});
    EXPECT_FALSE(result.nil);
    EXPECT_EQ(result.bytes, c.expected);
    EXPECT_EQ(result.encoding, 1536u);
    EXPECT_EQ(host.call_names(),
              (Strings{"MIVOLockString", "MIVOBuildString", "MIVOUnlockString", "MIVOSetStringEncoding"}));
  }
}

TEST_F(MethodTest, DecodersHandTheirBytesToDefineEncoding) {
  // clang-format off
  const Case cases[] = {
      {"DecodeBase64", "aGVsbG8=", "hello"},
      {"DecodeBase64", "=", ""},
      {"DecodeQuotedPrintable", "=41=42", "AB"},
      {"DecodeQuotedPrintable", "", ""},
      {"DecodeURLComponent", "%41%42%43", "ABC"},
      {"DecodeURLComponent", "a%", "a\0"s},
  };
  // clang-format on
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + testing::PrintToString(c.input));
    host.clear_events();
    const Result result = call(c.method, c.input, {0, utf8()});
    EXPECT_EQ(result.bytes, c.expected);
    EXPECT_EQ(result.encoding, utf8()->code);
    // The global method is looked up on the first decoder call only.
    Strings expected = {"MIVOLockString", "MIVOBuildString", "MIVOUnlockString"};
    if (first) expected.push_back("MIVOLoadGlobalMethod");
    expected.insert(expected.end(), {"DefineEncoding", "MIVOUnlockString"});
    EXPECT_EQ(host.call_names(), expected);
    first = false;
  }
}

TEST_F(MethodTest, NilEncodingIsPassedOnAsNil) {
  EXPECT_EQ(call("DecodeURLComponent", "x", {0, nullptr}).encoding, standin::kNoEncoding);
  EXPECT_EQ(host.events[host.events.size() - 2].text, "DefineEncoding(s2, nil) = s3");
}

TEST_F(MethodTest, NilInputGivesNilWithoutAHostCall) {
  for (const char* method : {"EncodeBase64", "DecodeBase64", "EncodeQuotedPrintable", "DecodeQuotedPrintable",
                             "EncodeURLComponent", "DecodeURLComponent"}) {
    SCOPED_TRACE(method);
    host.clear_events();
    const standin::Host::Call c = host.call(*host.registered_method(method), nullptr, {76, utf8()});
    EXPECT_EQ(c.result, nullptr);
    EXPECT_TRUE(c.faults.empty()) << testing::PrintToString(c.faults);
    EXPECT_TRUE(host.events.empty());
  }
}

TEST_F(MethodTest, WithoutDefineEncodingTheRawStringIsTheResult) {
  host.settings.missing_keys = {standin::kDefineEncodingKey};
  for (int i = 0; i < 2; ++i) {
    host.clear_events();
    const Result result = call("DecodeQuotedPrintable", "caf=C3=A9", {0, utf8()});
    EXPECT_EQ(result.bytes, "caf\xC3\xA9");
    EXPECT_EQ(result.encoding, standin::kNoEncoding);
    // Asked again on every call while the host lacks it.
    EXPECT_EQ(host.call_names(),
              (Strings{"MIVOLockString", "MIVOBuildString", "MIVOUnlockString", "MIVOLoadGlobalMethod"}));
  }
}

TEST_F(MethodTest, Base64AsksForTheExactLengthAndWritesItsTerminator) {
  host.clear_events();
  EXPECT_EQ(call("EncodeBase64", "abcdefghi", {7, nullptr}).bytes, "YWJj\r\nZGVm\r\nZ2hp\r\n");
  EXPECT_EQ(host.events[3].text, "MIVOBuildString(null, 18) = s2");
}

// The string builds among the host calls, without their results.
Strings string_builds(const standin::Host& host) {
  Strings builds;
  for (const standin::HostEvent& event : host.events)
    if (event.kind == standin::HostEvent::kCall && event.text.rfind("MIVOBuildString(", 0) == 0)
      builds.push_back(event.text.substr(0, event.text.find(" =")));
  return builds;
}

// Short texts are decoded into a buffer on the stack and copied into the result: every result length
// around that path's limits must come out whole, in a string of exactly that length.
TEST_F(MethodTest, Base64DecodesEveryShortLengthExactly) {
  for (size_t length = 0; length <= 26; ++length) {
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(0xF1 - 7 * i);
    const std::string text = call("EncodeBase64", data, {0, nullptr}).bytes;
    SCOPED_TRACE(text);
    host.clear_events();
    EXPECT_EQ(call("DecodeBase64", text, {0, nullptr}).bytes, data);
    EXPECT_EQ(string_builds(host), Strings{"MIVOBuildString(null, " + std::to_string(length) + ")"});
  }
}

// Every method with the reference walk that defines its bytes, the line length 76.
struct MethodWalk {
  const char* method;
  size_t (*walk)(const uint8_t*, size_t, uint8_t*);
};
const MethodWalk kMethodWalks[] = {
    {"EncodeBase64",
     [](const uint8_t* in, size_t n, uint8_t* out) { return reference::base64_encode(in, n, 76, out); }},
    {"DecodeBase64", reference::base64_decode},
    {"EncodeQuotedPrintable", reference::quoted_printable_encode},
    {"DecodeQuotedPrintable", reference::quoted_printable_decode},
    {"EncodeURLComponent", reference::url_encode},
    {"DecodeURLComponent", reference::url_decode},
};

// The same for every method at every length through and well past the short paths' limits, over
// texts whose results are as long as they get (every byte escaped; every byte kept, all alphabet for
// Base64), as short (escapes decoded, whitespace dropped) and mixed: the one string built must have
// the result's exact length, and the buffer a short result is written to on the stack must hold it
// (the sanitizer build sees a byte past it).
TEST_F(MethodTest, TextsAcrossTheShortPathsBuildOneStringOfTheExactLength) {
  const std::string units[] = {
      "\xFF",
      "A",
      "=41%42=4 \t\r\n=\r\n%4=\n%%41=3D  \r\n \t=\r=\r\n%2"s,
      "a b%c/d-e_f.g~h\xC3\xA9i\x01j+k=l&m?n#o\0YWJjZA=="s,
  };
  for (const MethodWalk& m : kMethodWalks) {
    for (const std::string& unit : units) {
      std::string text;
      while (text.size() < 300) text += unit;
      for (size_t length = 0; length <= 300; ++length) {
        const std::string input = text.substr(0, length);
        SCOPED_TRACE(std::string(m.method) + " " + testing::PrintToString(input));
        const std::vector<uint8_t> expected =
            reference::walked(m.walk, reinterpret_cast<const uint8_t*>(input.data()), input.size());
        host.clear_events();
        EXPECT_EQ(call(m.method, input, {76, nullptr}).bytes, std::string(expected.begin(), expected.end()));
        EXPECT_EQ(string_builds(host),
                  Strings{"MIVOBuildString(null, " + std::to_string(expected.size()) + ")"});
        if (HasFailure()) return;
      }
    }
  }
}

// A host that cannot make the result string: nil, the input released, nothing tagged, and nothing
// written (the constant empty text a null record reads as is read-only memory).
class NoResultStringTest : public EnteredPluginTest {
 protected:
  void expect_nil_from_every_method() {
    for (const char* method : {"EncodeBase64", "DecodeBase64", "EncodeQuotedPrintable",
                               "DecodeQuotedPrintable", "EncodeURLComponent", "DecodeURLComponent"}) {
      SCOPED_TRACE(method);
      MIVOstringStruct* data = host.strings.create("QUJD", 4, 0);
      host.clear_events();
      const standin::Host::Call c = host.call(*host.registered_method(method), data, {76, utf8()});
      EXPECT_EQ(c.result, nullptr);
      EXPECT_TRUE(c.faults.empty()) << testing::PrintToString(c.faults);
      EXPECT_EQ(host.call_names().back(), "MIVOUnlockString");
      host.strings.unlock(data);
    }
  }
};

TEST_F(NoResultStringTest, HostWithoutTheRoutine) {
  host.settings.missing_keys = {"MIVOBuildString"};
  expect_nil_from_every_method();
}

TEST_F(NoResultStringTest, RoutineAnswersNull) {
  host.extra_routines["MIVOBuildString"] =
      reinterpret_cast<void*>(+[](const char*, int) -> MIVOstringStruct* { return nullptr; });
  expect_nil_from_every_method();
}

TEST_F(MethodTest, RoundTripsOfRandomBytes) {
  std::mt19937 random(2008);
  const struct {
    const char* encoder;
    const char* decoder;
  } pairs[] = {{"EncodeBase64", "DecodeBase64"},
               {"EncodeQuotedPrintable", "DecodeQuotedPrintable"},
               {"EncodeURLComponent", "DecodeURLComponent"}};
  for (const auto& pair : pairs) {
    for (int trial = 0; trial < 50; ++trial) {
      std::string data(random() % 400, '\0');
      for (char& c : data) c = static_cast<char>(random());
      const Result encoded = call(pair.encoder, data, {static_cast<int>(random() % 100), nullptr});
      ASSERT_EQ(call(pair.decoder, encoded.bytes, {0, nullptr}).bytes, data) << pair.encoder;
    }
  }
}

// Every method at every length up to several vector chunks with an escape or its lead at each
// position of the last 32, and
// on long text (runs of one character, the alphabet with and without lines, random bytes), against
// the reference walks. A byte written past a result lands on its terminator, which the audit sees.
TEST_F(MethodTest, EveryMethodGivesTheReferenceBytes) {
  std::vector<std::string> inputs;
  for (const char escape : {'%', '=', ' '}) {
    for (size_t length = 1; length <= 130; ++length) {
      for (size_t at = length < 32 ? 0 : length - 32; at < length; ++at) {
        inputs.push_back(std::string(length, 'A'));
        inputs.back()[at] = escape;
      }
    }
  }
  std::string alphabet;
  while (alphabet.size() < 20000) alphabet += codecs::base64::kAlphabet;
  std::string lines;
  for (size_t at = 0; at < alphabet.size(); at += 76) lines += alphabet.substr(at, 76) + "\r\n";
  std::mt19937 random(5000);
  std::string noise(9000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  inputs.insert(inputs.end(), {std::string(5000, 'A'), alphabet, lines, noise});
  for (const MethodWalk& m : kMethodWalks) {
    for (const std::string& input : inputs) {
      const auto* in = reinterpret_cast<const uint8_t*>(input.data());
      const std::vector<uint8_t> expected = reference::walked(m.walk, in, input.size());
      const Result result = call(m.method, input, {76, nullptr});
      ASSERT_EQ(result.bytes, std::string(expected.begin(), expected.end()))
          << m.method << " of " << input.size() << " bytes from "
          << testing::PrintToString(input.substr(0, 16));
      if (HasFailure()) return;  // the audit's finding, once
    }
  }
}

}  // namespace

namespace {

// Hosts built by older compilers keep the stack aligned to 4 bytes only: entry and every method
// must work whatever the misalignment.
class MisalignedStackTest : public PluginTest, public testing::WithParamInterface<int> {};

TEST_P(MisalignedStackTest, EntryAndEveryMethod) {
  host.settings.stack_misalignment = GetParam();
  enter();
  ASSERT_EQ(host.registered.size(), 6u);
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 13);
  const struct {
    const char* encoder;
    const char* decoder;
  } pairs[] = {{"EncodeBase64", "DecodeBase64"},
               {"EncodeQuotedPrintable", "DecodeQuotedPrintable"},
               {"EncodeURLComponent", "DecodeURLComponent"}};
  for (const auto& pair : pairs) {
    const Result encoded = call(pair.encoder, data, {76, nullptr});
    EXPECT_EQ(call(pair.decoder, encoded.bytes, {0, utf8()}).bytes, data) << pair.encoder;
  }
}

INSTANTIATE_TEST_SUITE_P(StackOffsets, MisalignedStackTest, testing::Values(0, 4, 8, 12),
                         [](const testing::TestParamInfo<int>& offset) {
                           return "short_by_" + std::to_string(offset.param);
                         });

}  // namespace
