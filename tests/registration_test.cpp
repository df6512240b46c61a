#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/plugin_fixture.h"

namespace {

// In registration order, and index for index with kRecordSymbols. The comparison is exact, so the
// mixed "As" and "as" matter.
const char* const kDeclarations[] = {
    "EncodeBase64(data As String, lineWrap As Integer = 76) As String",
    "DecodeBase64(data As String, encoding as TextEncoding = nil) As String",
    "EncodeQuotedPrintable(data As String) As String",
    "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",
    "EncodeURLComponent(data As String) As String",
    "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String",
};
const char* const kRecordSymbols[] = {
    "EncodeBase64Method",          "DecodeBase64Method",       "EncodeQuotedPrintableMethod",
    "DecodeQuotedPrintableMethod", "EncodeURLComponentMethod", "DecodeURLComponentMethod",
};

// One host setup and its expected outcome. A second version query is expected only in the design
// environment, after the first answer was too low, absent or NaN.
struct GateCase {
  std::optional<double> version;
  bool built_application;
  bool registers;
  int version_asked;
};

// "2008_05_built_application", "nan_design_environment", "no_version_routine_built_application".
std::string gate_case_name(const testing::TestParamInfo<GateCase>& info) {
  const GateCase& c = info.param;
  std::string version = "no_version_routine";
  if (c.version) {
    std::ostringstream out;
    out << *c.version;
    version = out.str();
    // gtest accepts only letters, digits and underscores in parameterized names, so 5.89 becomes
    // 5_89.
    std::replace(version.begin(), version.end(), '.', '_');
  }
  return version + (c.built_application ? "_built_application" : "_design_environment");
}

void PrintTo(const GateCase& c, std::ostream* out) {
  *out << (c.version ? std::to_string(*c.version) : "no version routine")
       << (c.built_application ? ", built application" : ", design environment");
}

// Built on PluginTest rather than EnteredPluginTest, which would enter before the case's settings
// were applied.
class GateTest : public PluginTest, public testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, RegistersAllSixOrNone) {
  const GateCase& c = GetParam();
  host.settings.version = c.version;
  host.settings.runtime_answer = c.built_application;
  enter();
  EXPECT_EQ(host.registered.size(), c.registers ? 6u : 0u);
  // Asked of the wrapper: calls of the host's routine, or lookups when the host has none.
  const std::vector<std::string> asked_of = c.version ? host.call_names() : host.lookups();
  // Without a version routine, each query repeats the failed lookup, so counting lookups counts
  // queries.
  const int asked = static_cast<int>(std::count(asked_of.begin(), asked_of.end(), "MIVOGetKJVersion"));
  EXPECT_EQ(asked, c.version_asked);
}

INSTANTIATE_TEST_SUITE_P(VersionsAndModes, GateTest,
                         testing::Values(GateCase{2008.05, true, true, 1}, GateCase{2008.05, false, true, 1},
                                         GateCase{2010.0, true, true, 1}, GateCase{2008.04, true, false, 1},
                                         GateCase{7.0, true, false, 1}, GateCase{7.0, false, true, 2},
                                         GateCase{5.9, false, true, 2}, GateCase{5.89, false, false, 2},
                                         GateCase{5.9, true, false, 1},
                                         GateCase{std::nullopt, false, false, 2},
                                         GateCase{std::nullopt, true, false, 1},
                                         GateCase{std::nan(""), false, false, 2},
                                         GateCase{std::nan(""), true, false, 1}),
                         gate_case_name);

using RegistrationTest = PluginTest;

TEST_F(RegistrationTest, SixRecordsInOrderEachTimeTheEntryRuns) {
  host.settings.version = 2008.05;
  enter();
  auto* plugin_entry = function<void()>("PluginEntry");
  plugin_entry();
  // Six from enter() and six from the direct call; stopping on a mismatch keeps the loop's
  // indexing in range.
  ASSERT_EQ(host.registered.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    // Compares addresses: the host receives the exported records themselves, not the elements of
    // QuorvaneMethods. Entry 7, for example, is DecodeBase64Method again.
    EXPECT_EQ(host.registered[i], host.symbol(kRecordSymbols[i % 6])) << i;
    EXPECT_STREQ(host.registered[i]->declaration, kDeclarations[i % 6]);
  }
}

TEST_F(RegistrationTest, NoRuntimeModeRoutineCountsAsTheDesignEnvironment) {
  // 6.0 lies between the two thresholds, so six registrations can only come from the design
  // environment's rule.
  host.settings.version = 6.0;
  host.settings.missing_keys = {"MIVOinRuntime"};
  enter();
  EXPECT_EQ(host.registered.size(), 6u);
}

TEST_F(RegistrationTest, HostWithoutRegistrationRoutine) {
  host.settings.missing_keys = {"PluginRegisterMethod"};
  enter();
  EXPECT_TRUE(host.registered.empty());
  // The interface version is still reported when nothing can be registered.
  EXPECT_EQ(host.reported_interface_version, 9);
}

TEST_F(RegistrationTest, RecordsArrayAndModuleHoldTheirContentsBeforeEntry) {
  auto* methods = static_cast<MIVOmethodDefinition*>(host.symbol("QuorvaneMethods"));
  auto* module = static_cast<MIVOmoduleDefinition*>(host.symbol("QuorvaneModule"));
  ASSERT_NE(methods, nullptr);
  ASSERT_NE(module, nullptr);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kRecordSymbols[i]);
    auto* record = static_cast<MIVOmethodDefinition*>(host.symbol(kRecordSymbols[i]));
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->routine, nullptr);
    EXPECT_EQ(record->setter, nullptr);
    EXPECT_STREQ(record->declaration, kDeclarations[i]);
    EXPECT_EQ(record->flags, 4u);
    // Comparing whole records also covers fields not checked above.
    EXPECT_EQ(std::memcmp(&methods[i], record, sizeof *record), 0) << "a copy by value";
  }
  EXPECT_EQ(module->version, 9u);
  EXPECT_STREQ(module->name, "Quorvane");
  EXPECT_EQ(module->methods, methods);
  EXPECT_EQ(module->methodCount, 6);
  for (uint32_t word : module->hostWords) EXPECT_EQ(word, 0u);
  EXPECT_TRUE(host.events.empty()) << "nothing asked of the host before entry";
}

}  // namespace
