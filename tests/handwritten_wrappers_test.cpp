// The wrappers that do more than forward: registrations that convert method tables for old hosts,
// the console-safe mark, own-data addresses, and the members with defaults or steps of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/wrapper_harness.h"

namespace {

using namespace wrapper_harness;

// Each field gets a sample number of its own: method(1) holds samples 3, 4 and 5. A conversion
// that swaps fields or mixes up records therefore cannot compare equal.
MIVOmethodDefinition method(int n) {
  return {sample<void*>(3 * n), sample<void*>(3 * n + 1), sample<const char*>(3 * n + 2), kMIVOConsoleSafe};
}

// Wrapping the array in a struct gives each test a fresh table, and a second one to compare it
// with byte for byte.
struct ThreeMethods {
  MIVOmethodDefinition records[3] = {method(0), method(1), method(2)};
};

// Matches by prefix, so it counts a lookup, whose text is the bare key, as well as a call, whose
// text goes on with arguments. Once entry has found the routine, asking the version logs one call;
// when the host has none, it logs one failed lookup. Either way one question counts once.
int version_queries(const standin::Host& host) {
  int queries = 0;
  for (const standin::HostEvent& event : host.events)
    if (event.text.rfind("MIVOGetKJVersion", 0) == 0) ++queries;
  return queries;
}

// Registers two records through the named wrapper and checks what the host got.
template <class Record>
void check_registration(standin::Host& host, const char* name, const char* key, bool old_layout) {
  SCOPED_TRACE(name);
  auto register_record = plugin_function<void(Record*)>(host, name);
  ASSERT_NE(register_record, nullptr);
  host.settings.missing_keys.erase(key);
  // The null function pointer is never called. It only carries the signature from which the
  // recording routine is chosen.
  host.extra_routines[key] = recording_routine_for(static_cast<void (*)(Record*)>(nullptr));
  // Entry has already left events behind. Clearing them makes events[0] the first thing the
  // registration wrapper does.
  host.clear_events();
  g_recording = {};

  ThreeMethods table;
  // Built from the same samples as table, to show afterwards that the conversion did not write
  // into its source.
  const ThreeMethods untouched;
  Record first{}, second{};
  // Both records point at the same table, so a conversion done in place, or one result kept and
  // reused, would show in the second record.
  for (Record* record : {&first, &second}) {
    record->methods = table.records;
    record->methodCount = 3;
    register_record(record);
  }

  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events[0].kind, standin::HostEvent::kLookup);
  EXPECT_EQ(host.events[0].text, key) << "the registration routine is looked up before anything else";
  EXPECT_EQ(host.lookups().front(), key);
  EXPECT_EQ(version_queries(host), 2) << "the version is asked on every call";
  // The host must be handed the caller's own two records, once each and in order, not copies of
  // them.
  EXPECT_EQ(g_recording.calls,
            (std::vector<std::vector<std::string>>{{describe(&first)}, {describe(&second)}}));
  for (Record* record : {&first, &second}) {
    EXPECT_EQ(record->methodCount, 3);
    if (!old_layout) {
      EXPECT_EQ(record->methods, table.records);
      continue;
    }
    // ASSERT, because the loop below reads the table as old records, which would be wrong for one
    // that was not converted.
    ASSERT_NE(record->methods, table.records);
    // The field keeps its declared type even when it holds the old layout. An old record has just
    // three pointers, 12 bytes in a 32-bit process, while the current one carries flags as well,
    // so indexing through the declared type would step too far.
    const auto* converted = reinterpret_cast<const MIVOmethodDefinitionV6*>(record->methods);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(converted[i].routine, table.records[i].routine);
      EXPECT_EQ(converted[i].setter, table.records[i].setter);
      EXPECT_EQ(converted[i].declaration, table.records[i].declaration);
    }
  }
  // On a new host both records still hold the shared table and compare equal. On an old one each
  // holds its own conversion.
  EXPECT_EQ(first.methods == second.methods, !old_layout) << "each conversion makes its own table";
  EXPECT_EQ(std::memcmp(&table, &untouched, sizeof table), 0) << "the current table stays as it was";
}

// The five wrappers run against one host, each with its own key, so a wrapper that used a
// neighbour's key would fail its first lookup check.
void check_all_registrations(standin::Host& host, bool old_layout) {
  check_registration<MIVOclassDefinition>(host, "MIVORegisterClass", "PluginRegisterClass", old_layout);
  check_registration<MIVOclassDefinition>(host, "MIVORegisterClassExtension", "PluginRegisterClassExtension",
                                          old_layout);
  check_registration<MIVOcontrol>(host, "MIVORegisterControl", "PluginRegisterControl", old_layout);
  check_registration<MIVOinterfaceDefinition>(host, "MIVORegisterInterface", "PluginRegisterInterface",
                                              old_layout);
  check_registration<MIVOmoduleDefinition>(host, "MIVORegisterModule", "PluginRegisterModule", old_layout);
}

TEST(ConvertingRegistration, OldLayoutOnlyBelowVersion5Point9) {
  struct Case {
    std::optional<double> version;
    bool old_layout;
  };
  // The limit itself, 5.9, already takes the current layout. A NaN version compares false with
  // everything, so it is not below the limit and keeps the current layout too, whereas a missing
  // version routine reads as 0.0 and converts.
  const Case cases[] = {
      {5.8, true},
      {5.9, false},
      {std::nullopt, true},  // no version routine reads as 0.0
      {std::numeric_limits<double>::quiet_NaN(), false},
      {2008.05, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version ? std::to_string(*c.version) : "no version routine");
    standin::HostSettings settings;
    settings.version = c.version;
    // Every case gets a newly entered host, because a version routine found once is remembered and
    // would carry over into the next case.
    auto host = entered_host(settings);
    check_all_registrations(*host, c.old_layout);
  }
}

// Conversion does not wait for the lookup to succeed: both records end up with a new table
// although nobody is there to receive them. The key is listed twice, as a failed lookup is
// repeated on the next call.
TEST(ConvertingRegistration, ConvertsButRegistersNothingWithoutTheHostRoutine) {
  standin::HostSettings settings;
  settings.version = 5.0;
  auto host = entered_host(settings);
  auto register_module = plugin_function<void(MIVOmoduleDefinition*)>(*host, "MIVORegisterModule");
  host->settings.missing_keys.insert("PluginRegisterModule");
  ThreeMethods table;
  MIVOmoduleDefinition first{}, second{};
  for (MIVOmoduleDefinition* module : {&first, &second}) {
    module->methods = table.records;
    module->methodCount = 3;
    register_module(module);
    EXPECT_NE(module->methods, table.records);
    EXPECT_EQ(module->methodCount, 3);
  }
  EXPECT_EQ(host->lookups(), (std::vector<std::string>{"PluginRegisterModule", "PluginRegisterModule"}));
}

// A table that cannot be allocated leaves the record as it was and unregistered; counts of zero
// or less make an empty table.
TEST(ConvertingRegistration, TablesThatCannotBeMade) {
  standin::HostSettings settings;
  // Any version below 5.9 will do. At or above it no table would be allocated and the counts would
  // never be tested.
  settings.version = 5.8;
  auto host = entered_host(settings);
  auto register_class = plugin_function<void(MIVOclassDefinition*)>(*host, "MIVORegisterClass");
  host->extra_routines["PluginRegisterClass"] =
      recording_routine_for(static_cast<void (*)(MIVOclassDefinition*)>(nullptr));
  struct Case {
    long count;
    bool registered;
  };
  // clang-format off
  const Case cases[] = {
      {0x15555556, false},  // 12 times this wraps to 8 bytes in 32 bits
      {0x15555555, false},  // 4 GB less 4 bytes: more than a 32-bit process can have
      {0x7FFFFFFF, false},
      {0, true},
      {-1, true},
      {INT32_MIN, true},
  };
  // clang-format on
  ThreeMethods table;
  // The first count is the one that needs an explicit overflow check: 0x15555556 * 12 is
  // 0x100000008, which leaves 8 in 32 bits. That small allocation would succeed without room for
  // even one 12-byte record, and the copy would run past it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Reset for each count, so that one recorded call, or none, belongs to this case alone.
    g_recording = {};
    MIVOclassDefinition def{};
    def.methods = table.records;
    def.methodCount = c.count;
    register_class(&def);
    // The count is left as the caller set it in every case, the negative ones included.
    EXPECT_EQ(def.methodCount, c.count);
    if (c.registered) {
      // An empty table is still a new, non-null one, so the caller's table is not left in place on
      // an old host.
      EXPECT_NE(def.methods, table.records);
      EXPECT_NE(def.methods, nullptr);
      EXPECT_EQ(g_recording.calls.size(), 1u);
    } else {
      // After a failed allocation the record still points at the current table, and handing that
      // to an old host would make it read the wrong layout. That is why the call must not happen.
      EXPECT_EQ(def.methods, table.records);
      EXPECT_TRUE(g_recording.calls.empty());
    }
  }
}

TEST(ConvertCurrentMethodsToV6, EmptyTableReadsNothing) {
  auto host = entered_host({});
  auto convert = plugin_function<MIVOmethodDefinitionV6*(MIVOmethodDefinition*, long)>(
      *host, "ConvertCurrentMethodsToV6");
  ASSERT_NE(convert, nullptr);
  // With a count of 0 the null source must not be read, and the result is still a table. The
  // converter itself asks the host nothing, the version included; that is left to the registration
  // wrappers.
  EXPECT_NE(convert(nullptr, 0), nullptr);
  EXPECT_TRUE(host->events.empty());
}

// Fills the whole record, any padding included, with one byte value, so two records made with the
// same flags are equal under memcmp and a stray write stands out.
MIVOclassDefinition patterned_class(uint32_t flags) {
  MIVOclassDefinition def;
  std::memset(&def, 0x5C, sizeof def);
  def.flags = flags;
  return def;
}

TEST(SetClassConsoleSafe, SetsTheConsoleSafeBitInPlace) {
  auto host = entered_host({});
  auto mark = plugin_function<void(MIVOclassDefinition*)>(*host, "SetClassConsoleSafe");
  ASSERT_NE(mark, nullptr);
  // The bit is 4 and must be or-ed in, not added: 0x11 becomes 0x15, and a record already marked
  // stays at 4, not 8. The last pair has every other bit set and shows that none is lost.
  const std::pair<uint32_t, uint32_t> cases[] = {{0x11, 0x15}, {4, 4}, {0, 4}, {0xFFFFFFFB, 0xFFFFFFFF}};
  for (const auto& [before, after] : cases) {
    MIVOclassDefinition def = patterned_class(before);
    MIVOclassDefinition expected = patterned_class(after);
    mark(&def);
    EXPECT_EQ(def.flags, after);
    EXPECT_EQ(std::memcmp(&def, &expected, sizeof def), 0) << "only the flag word changes";
  }
  EXPECT_TRUE(host->events.empty());
}

MIVOclassDefinition g_class_copy;
int g_class_copies = 0;
// Takes the record by value, just as the wrapper under test does, so the words arrive through the
// same calling convention. The global copy outlives the call and can be compared afterwards.
void keep_class_copy(MIVOclassDefinition def) {
  g_class_copy = def;
  ++g_class_copies;
}

TEST(SetClassConsoleSafe, ByValueHandsTheWholeRecordToTheEmptyName) {
  auto host = entered_host({});
  // This overload shares its name with the one taking a pointer. The signature given here is what
  // selects it.
  auto mark = plugin_function<void(MIVOclassDefinition)>(*host, "SetClassConsoleSafe");
  ASSERT_NE(mark, nullptr);
  MIVOclassDefinition def = patterned_class(0x11);
  // Overwrites the record with 25 different words, so a word that is missing, repeated or shifted
  // shows: word 3 is 0x03000003, word 24 is 0x18000018. This replaces the flags set above as well.
  for (uint32_t i = 0; i < 25; ++i) reinterpret_cast<uint32_t*>(&def)[i] = 0x01000000 * i + i;
  const MIVOclassDefinition before = def;

  mark(def);
  mark(def);
  // Without a routine each call asks again and the record goes nowhere.
  EXPECT_EQ(host->lookups(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(g_class_copies, 0);

  host->extra_routines[""] = reinterpret_cast<void*>(&keep_class_copy);
  host->clear_events();
  mark(def);
  mark(def);
  // Once the routine exists, one lookup serves both calls.
  EXPECT_EQ(host->lookups(), std::vector<std::string>{""});
  EXPECT_EQ(g_class_copies, 2);
  EXPECT_EQ(std::memcmp(&g_class_copy, &before, sizeof before), 0) << "all 25 words arrive";
  EXPECT_EQ(std::memcmp(&def, &before, sizeof before), 0) << "the caller's record is not changed";
}

TEST(OwnData, ClassAndControlDataOffsets) {
  auto host = entered_host({});
  auto class_data =
      plugin_function<void*(MIVOobjectStruct*, MIVOclassDefinition*)>(*host, "MIVOGetClassData");
  auto control_data =
      plugin_function<void*(MIVOcontrolInstanceStruct*, MIVOcontrol*)>(*host, "MIVOGetControlData");
  ASSERT_NE(class_data, nullptr);
  ASSERT_NE(control_data, nullptr);

  // The array only supplies an address. The wrappers add an offset to it, and its uninitialized
  // contents are not needed.
  char object[64];
  MIVOclassDefinition def = patterned_class(0);
  // The other fields keep the fill pattern, so taking the offset from the wrong one would give an
  // address far from object + 24.
  def.dataOffset = 24;
  EXPECT_EQ(class_data(reinterpret_cast<MIVOobjectStruct*>(object), &def), object + 24);

  MIVOcontrol control;
  std::memset(&control, 0x01, sizeof control);
  control.dataOffset = 40;
  EXPECT_EQ(control_data(reinterpret_cast<MIVOcontrolInstanceStruct*>(object), &control), object + 40);
  EXPECT_TRUE(host->events.empty());
}

TEST(NewInstance, NullClassReferenceIsLookedUpButNotPassedOn) {
  auto host = entered_host({});
  auto new_instance = plugin_function<MIVOobjectStruct*(MIVOclassRefStruct*)>(*host, "MIVOnewInstance");
  ASSERT_NE(new_instance, nullptr);
  // The routine is absent in both calls, so both return null and both ask, whichever reference
  // they are given.
  EXPECT_EQ(new_instance(nullptr), nullptr);
  EXPECT_EQ(new_instance(sample<MIVOclassRefStruct*>(0)), nullptr);
  EXPECT_EQ(host->lookups(), (std::vector<std::string>{"CreateInstance", "CreateInstance"}));

  host->extra_routines["CreateInstance"] =
      recording_routine_for(static_cast<MIVOobjectStruct* (*)(MIVOclassRefStruct*)>(nullptr));
  host->clear_events();
  g_recording = {};
  // A non-null answer is prepared, so the null result in the next call can only come from the
  // wrapper itself.
  g_recording.answer = bits_of(sample<MIVOobjectStruct*>(5));
  EXPECT_EQ(new_instance(nullptr), nullptr);
  EXPECT_TRUE(g_recording.calls.empty()) << "a null class reference is not passed on";
  EXPECT_EQ(new_instance(sample<MIVOclassRefStruct*>(0)), sample<MIVOobjectStruct*>(5));
  EXPECT_EQ(g_recording.calls,
            std::vector<std::vector<std::string>>{{describe(sample<MIVOclassRefStruct*>(0))}});
  // The single lookup was made by the call with the null reference: the routine is looked up, and
  // remembered, before the argument is checked.
  EXPECT_EQ(host->lookups(), std::vector<std::string>{"CreateInstance"});
}

TEST(EventInstance, PassesTheEventRecordsSecondWord) {
  auto host = entered_host({});
  auto event_instance = plugin_function<MIVOobjectStruct*(MIVOcontrolInstanceStruct*, MIVOevent*)>(
      *host, "MIVOGetEventInstance");
  ASSERT_NE(event_instance, nullptr);
  // Without the routine the record is not read at all.
  EXPECT_EQ(event_instance(sample<MIVOcontrolInstanceStruct*>(0), nullptr), nullptr);
  EXPECT_EQ(host->lookups(), std::vector<std::string>{"GetEventInstance"});

  host->extra_routines["GetEventInstance"] =
      recording_routine_for(static_cast<MIVOobjectStruct* (*)(MIVOcontrolInstanceStruct*, void*)>(nullptr));
  g_recording = {};
  g_recording.answer = bits_of(sample<MIVOobjectStruct*>(7));
  // The first word is a value that would be easy to spot if the wrapper passed it, or the address
  // of the record, in place of the second.
  MIVOevent event = {0xDEADBEEF, sample<void*>(1)};
  EXPECT_EQ(event_instance(sample<MIVOcontrolInstanceStruct*>(0), &event), sample<MIVOobjectStruct*>(7));
  EXPECT_EQ(g_recording.calls,
            (std::vector<std::vector<std::string>>{
                {describe(sample<MIVOcontrolInstanceStruct*>(0)), describe(sample<void*>(1))}}));
}

TEST(InterpretConstantValue, WithoutTheHostTheArgumentComesBackWithOneMoreReference) {
  auto host = entered_host({});
  auto interpret = plugin_function<MIVOstringStruct*(MIVOstringStruct*)>(*host, "MIVOInterpretConstantValue");
  ASSERT_NE(interpret, nullptr);
  // Created with one reference. Without the host routine the wrapper locks the string and returns
  // it, which makes two, so the caller owns the result just as it would own a string made by the
  // host.
  MIVOstringStruct* s = host->strings.create("kName", 5, standin::kNoEncoding);
  EXPECT_EQ(interpret(s), s);
  EXPECT_EQ(host->strings.references(s), 2);
  EXPECT_EQ(host->call_names(), std::vector<std::string>{"MIVOLockString"});
  // Gives back the reference that came with the result, leaving the original one for the second
  // half.
  host->strings.unlock(s);

  host->extra_routines["PluginInterpretConstantValue"] =
      recording_routine_for(static_cast<MIVOstringStruct* (*)(MIVOstringStruct*)>(nullptr));
  host->clear_events();
  g_recording = {};
  g_recording.answer = bits_of(sample<MIVOstringStruct*>(2));
  EXPECT_EQ(interpret(s), sample<MIVOstringStruct*>(2));
  EXPECT_EQ(g_recording.calls, std::vector<std::vector<std::string>>{{describe(s)}});
  // With the routine present its answer is passed through and the argument is not locked, so the
  // count is still 1.
  EXPECT_EQ(host->strings.references(s), 1);
  EXPECT_TRUE(host->call_names().empty());
  host->strings.unlock(s);
  EXPECT_TRUE(host->strings.take_faults().empty());
}

TEST(RegisterBackgroundTask, MinusOneWithoutTheHostRoutine) {
  auto host = entered_host({});
  auto register_task =
      plugin_function<long(MIVOBackgroundTask, unsigned long, void*)>(*host, "MIVORegisterBackgroundTask");
  ASSERT_NE(register_task, nullptr);
  const auto task = sample<MIVOBackgroundTask>(0);
  EXPECT_EQ(register_task(task, 250, sample<void*>(2)), -1);
  EXPECT_EQ(register_task(task, 250, sample<void*>(2)), -1);
  EXPECT_EQ(host->lookups(),
            (std::vector<std::string>{"PluginRegisterBackgroundTask", "PluginRegisterBackgroundTask"}));

  host->extra_routines["PluginRegisterBackgroundTask"] =
      recording_routine_for(static_cast<long (*)(MIVOBackgroundTask, unsigned long, void*)>(nullptr));
  g_recording = {};
  // The answer differs from the wrapper's default of -1, so the 0 below must have come from the
  // host routine.
  g_recording.answer = 0;
  EXPECT_EQ(register_task(task, 250, sample<void*>(2)), 0);
  EXPECT_EQ(g_recording.calls,
            (std::vector<std::vector<std::string>>{{describe(task), "250", describe(sample<void*>(2))}}));
}

TEST(SharedKeys, BothUnlockWrappersAskOnceEach) {
  standin::HostSettings settings;
  auto host = entered_host(settings);
  auto unlock_picture = plugin_function<void(MIVOpictureStruct*)>(*host, "MIVOUnlockPictureDescription");
  auto unlock_sound = plugin_function<void(MIVOsoundStruct*)>(*host, "MIVOUnlockSoundDescription");
  ASSERT_NE(unlock_picture, nullptr);
  ASSERT_NE(unlock_sound, nullptr);
  host->extra_routines["unlockPictureDescription"] =
      recording_routine_for(static_cast<void (*)(void*)>(nullptr));
  g_recording = {};
  for (int i = 0; i < 2; ++i) {
    unlock_picture(sample<MIVOpictureStruct*>(0));
    unlock_sound(sample<MIVOsoundStruct*>(1));
  }
  // Both wrappers use the same key, but each remembers the routine for itself. The first round
  // makes two lookups and the second none, while all four calls reach the host.
  EXPECT_EQ(host->lookups(),
            (std::vector<std::string>{"unlockPictureDescription", "unlockPictureDescription"}));
  EXPECT_EQ(g_recording.calls.size(), 4u);
}

// Keys that differ from the wrapper's name in ways a table row could easily get wrong.
TEST(SharedKeys, KeysThatDifferFromTheirNeighbours) {
  auto host = entered_host({});
  // Clears the record, makes one call and reports the first key asked for. It works for any
  // signature, and a wrapper that asks for nothing gives "(none)", which matches none of the
  // expected keys.
  const auto first_lookup = [&](auto* wrapper, auto... arguments) {
    host->clear_events();
    wrapper(arguments...);
    return host->lookups().empty() ? std::string("(none)") : host->lookups().front();
  };
  MIVOobjectStruct* object = nullptr;
  unsigned char flag = 0;
  // The getter's key ends in Bool and the setter's in Boolean, so neither can be derived from the
  // other.
  EXPECT_EQ(first_lookup(plugin_function<unsigned char(MIVOobjectStruct*, const char*, unsigned char*)>(
                             *host, "MIVOGetPropValue"),
                         object, "p", &flag),
            "MIVOGetPropValueBool");
  EXPECT_EQ(first_lookup(plugin_function<unsigned char(MIVOobjectStruct*, const char*, unsigned char)>(
                             *host, "MIVOSetPropValue"),
                         object, "p", flag),
            "MIVOSetPropValueBoolean");
  EXPECT_EQ(first_lookup(plugin_function<void(MIVOsoundStruct*, MIVOsoundDescription*)>(
                             *host, "MIVOLockSoundDescription"),
                         nullptr, nullptr),
            "");
  // The two overloads of this name use different keys: with two arguments it starts with a small
  // "lock", with three it is the wrapper's full name.
  EXPECT_EQ(first_lookup(plugin_function<void(MIVOpictureStruct*, MIVOpictureDescription*)>(
                             *host, "MIVOLockPictureDescription"),
                         nullptr, nullptr),
            "lockPictureDescription");
  EXPECT_EQ(first_lookup(plugin_function<unsigned char(MIVOpictureStruct*, MIVOpictureDescription*, long)>(
                             *host, "MIVOLockPictureDescription"),
                         nullptr, nullptr, 0L),
            "MIVOLockPictureDescription");
}

}  // namespace
