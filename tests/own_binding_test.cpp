// A host program that exports functions with the names and parameter lists of the plug-in's own:
// the plug-in's calls of its own entry, registration and string wrappers must still reach its own
// code, never these.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/host_interface.h"
#include "tests/plugin_fixture.h"

namespace {
int gCaptured = 0;
}  // namespace

// Exported from this executable (ENABLE_EXPORTS), so the loader would bind an unbound call here.
void PluginEntry() { ++gCaptured; }
void MIVORegisterMethod(MIVOmethodDefinition*) { ++gCaptured; }
double MIVOGetKJVersion() { return ++gCaptured, 0.0; }
MIVOstringStruct* MIVOBuildString(const char*, int) { return ++gCaptured, nullptr; }
void MIVOLockString(MIVOstringStruct*) { ++gCaptured; }
void MIVOUnlockString(MIVOstringStruct*) { ++gCaptured; }
void MIVOSetStringEncoding(MIVOstringStruct*, unsigned long) { ++gCaptured; }
void* MIVOLoadGlobalMethod(const char*, const char*) { return ++gCaptured, nullptr; }

namespace {

TEST_F(PluginTest, HostFunctionsOfTheSameNamesNeverReceiveThePluginsOwnCalls) {
  for (const char* symbol : {"PluginEntry", "_Z14MIVOLockStringP16MIVOstringStruct", "_Z16MIVOGetKJVersionv"})
    ASSERT_NE(dlsym(RTLD_DEFAULT, symbol), nullptr) << symbol << " is not exported by the test program";
  enter();
  EXPECT_EQ(host.registered.size(), 6u);
  const standin::TextEncodingObject* utf8 = standin::encoding_named("UTF-8");
  struct Case {
    const char* method;
    const char* input;
    standin::MethodArgument argument;
    const char* expected;
    uint32_t encoding;
  };
  const Case cases[] = {
      {"EncodeBase64", "hello", {76, nullptr}, "aGVsbG8=", kMIVOEncodingASCII},
      {"DecodeBase64", "aGVsbG8=", {0, utf8}, "hello", utf8->code},
      {"DecodeBase64",
       "aGVsbG8gd29ybGQsIGFnYWluIGFuZCBhZ2Fpbg==",
       {0, utf8},
       "hello world, again and again",
       utf8->code},
      {"EncodeQuotedPrintable", "a=b", {}, "a=3Db", kMIVOEncodingASCII},
      {"DecodeQuotedPrintable", "a=3Db", {0, utf8}, "a=b", utf8->code},
      {"EncodeURLComponent", "a b", {}, "a%20b", kMIVOEncodingASCII},
      {"DecodeURLComponent", "a%20b", {0, utf8}, "a b", utf8->code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const Result result = call(c.method, c.input, c.argument);
    EXPECT_FALSE(result.nil);
    EXPECT_EQ(result.bytes, c.expected);
    EXPECT_EQ(result.encoding, c.encoding);
  }
  EXPECT_EQ(gCaptured, 0);
}

}  // namespace
