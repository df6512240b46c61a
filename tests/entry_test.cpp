/*
 * Checks what the loaded plug-in does at entry and what its exported wrappers do before and after
 * it. Tests load no routine themselves: enter() hands the plug-in the host's resolver, and
 * wrappers are then called through their mangled symbol names. The host records each resolver
 * lookup and each routine call as an event, so the tests compare both results and the order of
 * requests. The last tests cover the string record's accessors, first as linked C++ calls and then
 * as exported symbols.
 */
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin/misaligned_call.h"
#include "tests/plugin_fixture.h"

namespace {

using Strings = std::vector<std::string>;

using EntryTest = PluginTest;

TEST_F(EntryTest, ReportsTheInterfaceVersionThenRunsTheGate) {
  enter();
  // The symbol is the address of the variable, so it is dereferenced once to read the resolver
  // pointer that entry stored there.
  EXPECT_EQ(*static_cast<MIVOResolver*>(host.symbol("gResolver")) != nullptr, true);
  EXPECT_EQ(host.reported_interface_version, 9);
  const Strings lookups = host.lookups();
  // Fatal on failure, because the next lines index the first two lookups.
  ASSERT_GE(lookups.size(), 2u);
  EXPECT_EQ(lookups[0], "RegisterPluginVersion");
  EXPECT_EQ(lookups[1], "MIVOGetKJVersion");
  EXPECT_EQ(host.call_names().front(), "RegisterPluginVersion");
}

TEST_F(EntryTest, AResolverThatKnowsNothingStillGetsTheGateRun) {
  host.settings.missing_keys = {"RegisterPluginVersion", "MIVOGetKJVersion", "MIVOinRuntime",
                                "PluginRegisterMethod"};
  enter();
  EXPECT_FALSE(host.reported_interface_version.has_value());
  EXPECT_TRUE(host.call_names().empty());
  // MIVOGetKJVersion appears twice because a failed lookup is not remembered. PluginRegisterMethod
  // is absent from the list: with the version and mode at their defaults, entry ends before asking
  // for it.
  EXPECT_EQ(host.lookups(),
            (Strings{"RegisterPluginVersion", "MIVOGetKJVersion", "MIVOinRuntime", "MIVOGetKJVersion"}));
}

TEST_F(EntryTest, HCallResolverForwardsToTheResolver) {
  enter();
  auto* h_call_resolver = function<void*(const char*)>("_Z13HCallResolverPKc");
  EXPECT_EQ(h_call_resolver("MIVOLockString"), host.resolve("MIVOLockString"));
  EXPECT_EQ(h_call_resolver("NoSuchRoutine"), nullptr);
}

// There is no enter() here, so the plug-in holds no resolver and each wrapper has to fall back to
// zero or null without causing a host event.
TEST_F(EntryTest, WrappersCalledBeforeEntryReturnDefaultsWithoutAskingAnyone) {
  EXPECT_EQ(function<double()>("_Z16MIVOGetKJVersionv")(), 0.0);
  EXPECT_EQ(function<unsigned char()>("_Z13MIVOinRuntimev")(), 0);
  EXPECT_EQ(function<MIVOstringStruct*(const char*, int)>("_Z15MIVOBuildStringPKci")("x", 1), nullptr);
  EXPECT_EQ(function<void*(const char*)>("_Z13HCallResolverPKc")("MIVOLockString"), nullptr);
  EXPECT_TRUE(host.events.empty());
}

TEST_F(EntryTest, RoutinesAreAskedForOnceWhenPresentAndOnEveryCallWhenAbsent) {
  enter();
  auto* lock = function<void(MIVOstringStruct*)>("_Z14MIVOLockStringP16MIVOstringStruct");
  auto* unlock = function<void(MIVOstringStruct*)>("_Z16MIVOUnlockStringP16MIVOstringStruct");
  MIVOstringStruct* s = host.strings.create("x", 1, 0);
  // Drops the events of entry, so that the lists below hold only what the wrappers cause.
  host.clear_events();
  lock(s);
  lock(s);
  EXPECT_EQ(host.lookups(), Strings{"MIVOLockString"});
  EXPECT_EQ(host.call_names(), (Strings{"MIVOLockString", "MIVOLockString"}));
  // One reference from create plus two locks makes 3.
  EXPECT_EQ(host.strings.references(s), 3);

  // With the routine absent, both unlocks do nothing: each asks again, no call is made, and the
  // count stays at 3.
  host.settings.missing_keys = {"MIVOUnlockString"};
  host.clear_events();
  unlock(s);
  unlock(s);
  EXPECT_EQ(host.lookups(), (Strings{"MIVOUnlockString", "MIVOUnlockString"}));
  EXPECT_TRUE(host.call_names().empty());
  EXPECT_EQ(host.strings.references(s), 3);

  // The same wrapper now finds its routine, since the earlier failures left its slot empty. Three
  // unlocks take the count from 3 to 0, which frees the string.
  host.settings.missing_keys.clear();
  unlock(s);
  unlock(s);
  unlock(s);
  EXPECT_FALSE(host.strings.is_live(s));
}

// The methods' own calls of host routines fill and read the slots of the exported wrappers of those
// routines: over the entry, every method and then those wrappers, each key is asked for once.
TEST_F(EntryTest, OwnCallsAndTheirWrappersAskForEachKeyOnce) {
  enter();
  const standin::MethodArgument argument = {76, standin::encoding_named("UTF-8")};
  for (const char* method : {"EncodeBase64", "DecodeBase64", "EncodeQuotedPrintable", "DecodeQuotedPrintable",
                             "EncodeURLComponent", "DecodeURLComponent"}) {
    // The short input holds an escape for quoted-printable (=41) and one for URL text (%42); the
    // 300 bytes take the methods past their short paths.
    for (const std::string& input : {std::string("a=41%42"), std::string(300, 'A')}) {
      MIVOstringStruct* data = host.strings.create(input.data(), input.size(), standin::kNoEncoding);
      const standin::Host::Call call = host.call(*host.registered_method(method), data, argument);
      EXPECT_TRUE(call.faults.empty()) << method << ": " << testing::PrintToString(call.faults);
      // The test owns one reference to the result and one to the input. Both must go back, or the
      // check for live strings below fails.
      host.strings.unlock(call.result);
      host.strings.unlock(data);
    }
  }
  MIVOstringStruct* built =
      function<MIVOstringStruct*(const char*, int)>("_Z15MIVOBuildStringPKci")(nullptr, 1);
  ASSERT_NE(built, nullptr);
  // The lock raises the new string's count from 1 to 2, so two unlocks are needed to free it.
  function<void(MIVOstringStruct*)>("_Z14MIVOLockStringP16MIVOstringStruct")(built);
  function<void(MIVOstringStruct*, unsigned long)>("_Z21MIVOSetStringEncodingP16MIVOstringStructm")(built, 0);
  function<void(MIVOstringStruct*)>("_Z16MIVOUnlockStringP16MIVOstringStruct")(built);
  function<void(MIVOstringStruct*)>("_Z16MIVOUnlockStringP16MIVOstringStruct")(built);
  function<void*(const char*, const char*)>("_Z20MIVOLoadGlobalMethodPKcS0_")(nullptr, "DefineEncoding");
  function<double()>("_Z16MIVOGetKJVersionv")();
  function<unsigned char()>("_Z13MIVOinRuntimev")();
  EXPECT_TRUE(host.strings.live().empty());

  // Events were not cleared since before entry, so the counts include its lookups as well.
  std::map<std::string, int> asked;
  for (const std::string& key : host.lookups()) ++asked[key];
  // Indexing the map gives 0 for a key that was never requested, so this loop also catches a
  // missing lookup, which the loop after it cannot see.
  for (const char* key : {"MIVOBuildString", "MIVOLockString", "MIVOUnlockString", "MIVOSetStringEncoding",
                          "MIVOLoadGlobalMethod", "MIVOGetKJVersion", "MIVOinRuntime"})
    EXPECT_EQ(asked[key], 1) << key;
  for (const auto& [key, times] : asked) EXPECT_EQ(times, 1) << key;
}

TEST_F(EntryTest, VersionAndModeDefaultsAndTheLowByteOfTheMode) {
  host.settings.missing_keys = {"MIVOGetKJVersion", "MIVOinRuntime"};
  enter();
  // Unlike the calls before entry, a resolver is present here but has no such routines; the
  // defaults are the same.
  EXPECT_EQ(function<double()>("_Z16MIVOGetKJVersionv")(), 0.0);
  EXPECT_EQ(function<unsigned char()>("_Z13MIVOinRuntimev")(), 0);
  host.settings.missing_keys.clear();
  host.settings.version = 2021.5;
  void* in_runtime = function<void>("_Z13MIVOinRuntimev");
  // Only the low byte may survive: 0x100 gives 0, 0x101 gives 1, 0xFF gives 255 and 0xFFFFFF00
  // gives 0.
  for (uint32_t answer : {0x100u, 0x101u, 0xFFu, 0xFFFFFF00u}) {
    host.settings.runtime_answer = answer;
    // Whatever the wrapper leaves in the upper bits of the result register must be zero; called
    // from assembly, which hands back the whole register.
    EXPECT_EQ(standin::call_misaligned(in_runtime, 0, 0, 0), answer & 0xFF) << answer;
  }
  // The earlier 0.0 was not cached. 2021.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(function<double()>("_Z16MIVOGetKJVersionv")(), 2021.5);
}

TEST_F(EntryTest, GlobalMethodLookupDropsItsFirstArgument) {
  enter();
  host.clear_events();
  auto* load_global = function<void*(const char*, const char*)>("_Z20MIVOLoadGlobalMethodPKcS0_");
  EXPECT_NE(load_global("anything", standin::kDefineEncodingDeclaration), nullptr);
  EXPECT_EQ(load_global(nullptr, "NoSuchMethod() as String"), nullptr);
  // One lookup of the routine, then the two calls; the second call reuses the filled slot.
  ASSERT_EQ(host.events.size(), 3u);
  EXPECT_EQ(host.events[1].text,
            std::string("MIVOLoadGlobalMethod(null, \"") + standin::kDefineEncodingDeclaration + "\")");
  EXPECT_EQ(host.events[2].text, "MIVOLoadGlobalMethod(null, \"NoSuchMethod() as String\")");
}

// Carries the three results out, so that the member calls on null stay inside the one function
// marked for them.
struct NullRecordReads {
  unsigned long length;
  const char* c_string;
  const unsigned char* p_string;
};

// Host code calls the accessors on a null record: a member call on null, which the language leaves
// undefined and the accessors are written to survive. The sanitizer is told this one is meant.
QV_ACCEPTS_NULL_THIS NullRecordReads read_null_record() {
  MIVOstringStruct* none = nullptr;
  return {none->Length(), none->CString(), none->PString()};
}

TEST(StringAccessors, NullRecordsAndTheRecordLayout) {
  const NullRecordReads none = read_null_record();
  EXPECT_EQ(none.length, 0u);
  ASSERT_NE(none.c_string, nullptr);
  EXPECT_EQ(*none.c_string, '\0');
  ASSERT_NE(none.p_string, nullptr);
  EXPECT_EQ(*none.p_string, 0);
  // An arbitrary mark: for a null record the length must be left unwritten, so 77 has to remain.
  unsigned int length = 77;
  EXPECT_EQ(MIVOGetStringContents(nullptr, &length), nullptr);
  EXPECT_EQ(length, 77u);

  // A length byte, the text and a terminator: the Pascal view starts at the 5, the C view one byte
  // later at the h.
  unsigned char buffer[] = "\5hello";
  MIVOstringStruct record = {0, buffer, 0, 5};
  EXPECT_EQ(record.CString(), reinterpret_cast<char*>(buffer + 1));
  EXPECT_EQ(record.PString(), buffer);
  EXPECT_EQ(record.Length(), 5u);
  EXPECT_EQ(MIVOGetStringContents(&record, &length), reinterpret_cast<char*>(buffer + 1));
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(MIVOGetStringContents(&record, nullptr), reinterpret_cast<char*>(buffer + 1));
}

// Runs without enter(), as the accessors need no resolver. The member functions are called through
// plain function pointers, with the record passed as the hidden first argument.
TEST_F(PluginTest, ExportedAccessorsAcceptANullRecord) {
  auto* length = function<unsigned long(MIVOstringStruct*)>("_ZN16MIVOstringStruct6LengthEv");
  auto* c_string = function<char*(MIVOstringStruct*)>("_ZN16MIVOstringStruct7CStringEv");
  auto* p_string = function<unsigned char*(MIVOstringStruct*)>("_ZN16MIVOstringStruct7PStringEv");
  auto* contents =
      function<char*(MIVOstringStruct*, unsigned int*)>("_Z21MIVOGetStringContentsP16MIVOstringStructPj");
  EXPECT_EQ(length(nullptr), 0u);
  EXPECT_STREQ(c_string(nullptr), "");
  EXPECT_EQ(*p_string(nullptr), 0);
  unsigned int n = 9;
  EXPECT_EQ(contents(nullptr, &n), nullptr);
  EXPECT_EQ(n, 9u);
  unsigned char buffer[] = "\3abc";
  MIVOstringStruct record = {0, buffer, 0, 3};
  EXPECT_EQ(length(&record), 3u);
  EXPECT_EQ(c_string(&record), reinterpret_cast<char*>(buffer + 1));
  EXPECT_EQ(p_string(&record), buffer);
}

}  // namespace
