// Every ordinary wrapper of the table, checked the same way: its key, one lookup when the host has
// the routine and one per call when it has not, its default, its arguments arriving unchanged and
// its result coming back (truth values cut to their low 8 bits). The keys expected come from a
// fixture written apart from the table, and cover the hand-written wrappers too.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/wrapper_harness.h"

namespace {

using namespace wrapper_harness;

enum class Kind { NONE, VALUE, BOOL8 };

// Exported name and parameter list as c++filt prints them: "MIVOBuildString(char const*, int)".
template <class Params>
std::string signature(std::string_view name) {
  int status = 0;
  char* type =
      abi::__cxa_demangle(typeid(Params).name(), nullptr, nullptr, &status);  // "void (char const*, int)"
  std::string text = std::string(name) + (status == 0 ? std::strchr(type, '(') : "?");
  std::free(type);
  return text;
}

// tests/fixtures/wrapper_keys.txt: signature -> host key.
std::map<std::string, std::string> documented_keys() {
  std::map<std::string, std::string> keys;
  std::ifstream in(QUORVANE_WRAPPER_KEYS_FIXTURE);
  EXPECT_TRUE(in) << QUORVANE_WRAPPER_KEYS_FIXTURE;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t open = line.rfind('"', line.size() - 2);
    EXPECT_TRUE(open != std::string::npos && open > 0 && line.back() == '"') << line;
    if (open == std::string::npos || open == 0) continue;
    keys[line.substr(0, open - 1)] = line.substr(open + 1, line.size() - open - 2);
  }
  return keys;
}

// All-zero arguments, but records to register are zero records rather than null: registration
// reads them whatever the host has.
template <class T>
T zero() {
  using Pointee = std::remove_pointer_t<T>;
  if constexpr (std::is_pointer_v<T> &&
                (std::is_same_v<Pointee, MIVOclassDefinition> || std::is_same_v<Pointee, MIVOcontrol> ||
                 std::is_same_v<Pointee, MIVOinterfaceDefinition> ||
                 std::is_same_v<Pointee, MIVOmoduleDefinition>)) {
    static Pointee record{};
    record = {};
    return &record;
  } else {
    return T{};
  }
}

// Calls a wrapper with zero arguments and describes its result ("" for none).
struct Probe {
  std::string signature;
  std::string default_result;
  std::string (*call)(const standin::Host& host, std::string_view name);
  std::string_view name;
};

template <class F>
struct ProbeOf;
template <class R, class... P>
struct ProbeOf<R(P...)> {
  static std::string call(const standin::Host& host, std::string_view name) {
    auto* wrapper = plugin_function<R(P...)>(host, name);
    if (wrapper == nullptr) return "not exported";
    if constexpr (std::is_void_v<R>) {
      wrapper(zero<P>()...);
      return "";
    } else {
      return describe(wrapper(zero<P>()...));
    }
  }
};

// What an ordinary wrapper of result type R gives without its routine.
template <class R>
std::string default_result() {
  if constexpr (std::is_void_v<R>) {
    return "";
  } else {
    return describe(R{});
  }
}

template <class F>
Probe probe(std::string_view name, std::string default_result) {
  return {signature<typename ParametersOf<F>::type>(name), std::move(default_result), &ProbeOf<F>::call,
          name};
}

struct Row {
  Probe probe;
  void (*check)(const Row& row, const std::string& key, standin::Host& host);
};

template <Kind K, class R, class Params>
struct RowCheck;

template <Kind K, class R, class... P>
struct RowCheck<K, R, void(P...)> {
  using Wrapper = R (*)(P...);
  // A truth-value routine answers a whole 32-bit word.
  using RoutineResult = std::conditional_t<K == Kind::BOOL8, uint32_t, R>;

  template <size_t... I>
  static std::tuple<P...> arguments(std::index_sequence<I...>) {
    return {sample<P>(static_cast<int>(I))...};
  }
  template <size_t... I>
  static std::vector<std::string> described_arguments(std::index_sequence<I...>) {
    return {describe(sample<P>(static_cast<int>(I)))...};
  }

  static auto call(Wrapper wrapper) {
    return std::apply(wrapper, arguments(std::index_sequence_for<P...>{}));
  }

  // The whole result register, to see that a truth value is widened without sign.
  static uint32_t call_reading_whole_register(Wrapper wrapper) {
    auto whole = reinterpret_cast<uint32_t (*)(P...)>(reinterpret_cast<void*>(wrapper));
    return std::apply(whole, arguments(std::index_sequence_for<P...>{}));
  }

  static void check(const Row& row, const std::string& key, standin::Host& host) {
    const Wrapper wrapper = plugin_function<R(P...)>(host, row.probe.name);
    ASSERT_NE(wrapper, nullptr) << "not exported";
    const std::vector<std::string> key_twice = {key, key};

    host.clear_events();
    g_recording = {};
    if constexpr (K == Kind::NONE) {
      call(wrapper);
      call(wrapper);
    } else {
      EXPECT_EQ(describe(call(wrapper)), describe(R{})) << "default without the routine";
      EXPECT_EQ(describe(call(wrapper)), describe(R{})) << "default without the routine";
    }
    EXPECT_EQ(host.lookups(), key_twice) << "without the routine every call asks again";
    EXPECT_TRUE(host.call_names().empty());

    host.settings.missing_keys.erase(key);
    host.extra_routines[key] = recording_routine_for(static_cast<RoutineResult (*)(P...)>(nullptr));
    host.clear_events();
    if constexpr (K == Kind::NONE) {
      call(wrapper);
      call(wrapper);
    } else if constexpr (K == Kind::VALUE) {
      g_recording.answer = bits_of(sample<R>(40));
      EXPECT_EQ(describe(call(wrapper)), describe(sample<R>(40)));
      g_recording.answer = bits_of(sample<R>(41));
      EXPECT_EQ(describe(call(wrapper)), describe(sample<R>(41)));
    } else {
      g_recording.answer = 0xABCD0180;
      EXPECT_EQ(call_reading_whole_register(wrapper), 0x80u) << "low 8 bits, widened without sign";
      g_recording.answer = 0x100;
      EXPECT_EQ(call(wrapper), 0) << "low 8 bits only";
    }
    EXPECT_EQ(host.lookups(), std::vector<std::string>{key}) << "a routine the host has is asked for once";
    const std::vector<std::string> expected = described_arguments(std::index_sequence_for<P...>{});
    EXPECT_EQ(g_recording.calls, (std::vector<std::vector<std::string>>{expected, expected}))
        << "each call forwards its arguments unchanged";

    host.extra_routines.erase(key);
    host.settings.missing_keys.insert(key);
  }
};

// The table's own key is left out: the fixture says what each row must ask for.
const Row kRows[] = {
#define QV_WRAPPER(kind, result, name, params, key) \
  {probe<result params>(#name, default_result<result>()), &RowCheck<Kind::kind, result, void params>::check},
#include "host/wrapper_table.inc"
#undef QV_WRAPPER
};

// The wrappers written by hand that ask the host for a key, with their results when it has no
// routine: none for the registrations and the array elements.
const Probe kHandWritten[] = {
    probe<void*(const char*)>("MIVOLoadFrameworkMethod", describe<void*>(nullptr)),
    probe<MIVOstringStruct*(MIVOstringStruct*)>("MIVOInterpretConstantValue",
                                                describe<MIVOstringStruct*>(nullptr)),
    probe<MIVOobjectStruct*(MIVOclassRefStruct*)>("MIVOnewInstance", describe<MIVOobjectStruct*>(nullptr)),
    probe<MIVOobjectStruct*(MIVOcontrolInstanceStruct*, MIVOevent*)>("MIVOGetEventInstance",
                                                                     describe<MIVOobjectStruct*>(nullptr)),
    probe<long(MIVOBackgroundTask, unsigned long, void*)>("MIVORegisterBackgroundTask", describe(-1L)),
    probe<void(MIVOclassDefinition)>("SetClassConsoleSafe", ""),
    probe<void(MIVOclassDefinition*)>("MIVORegisterClass", ""),
    probe<void(MIVOclassDefinition*)>("MIVORegisterClassExtension", ""),
    probe<void(MIVOcontrol*)>("MIVORegisterControl", ""),
    probe<void(MIVOinterfaceDefinition*)>("MIVORegisterInterface", ""),
    probe<void(MIVOmoduleDefinition*)>("MIVORegisterModule", ""),
#define QV_ARRAY_ELEMENT(T)                                             \
  probe<void(MIVOarrayStruct*, long, T)>("MIVOInsertArrayValue", ""),   \
      probe<void(MIVOarrayStruct*, long, T*)>("MIVOGetArrayValue", ""), \
      probe<void(MIVOarrayStruct*, long, T)>("MIVOSetArrayValue", ""),
#include "host/array_element_types.inc"
#undef QV_ARRAY_ELEMENT
};

// A host that answers none of the documented keys.
standin::HostSettings host_without_routines(const std::map<std::string, std::string>& keys) {
  standin::HostSettings settings;
  for (const auto& [signature, key] : keys) settings.missing_keys.insert(key);
  return settings;
}

TEST(WrapperFamily, EveryRowLooksUpItsKeyForwardsAndReturns) {
  const std::map<std::string, std::string> keys = documented_keys();
  auto host = entered_host(host_without_routines(keys));
  ASSERT_FALSE(HasFailure());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.probe.signature);
    const auto key = keys.find(row.probe.signature);
    if (key == keys.end()) {
      ADD_FAILURE() << "no documented key";
      continue;
    }
    row.check(row, key->second, *host);
  }
}

TEST(WrapperFamily, HandWrittenWrappersAskForTheirKeysFirst) {
  const std::map<std::string, std::string> keys = documented_keys();
  auto host = entered_host(host_without_routines(keys));
  ASSERT_FALSE(HasFailure());
  for (const Probe& wrapper : kHandWritten) {
    SCOPED_TRACE(wrapper.signature);
    const auto key = keys.find(wrapper.signature);
    ASSERT_NE(key, keys.end()) << "no documented key";
    host->clear_events();
    EXPECT_EQ(wrapper.call(*host, wrapper.name), wrapper.default_result);
    ASSERT_FALSE(host->lookups().empty());
    EXPECT_EQ(host->lookups().front(), key->second);
  }
}

TEST(WrapperFamily, EveryDocumentedKeyIsChecked) {
  std::set<std::string> checked;
  for (const Row& row : kRows) checked.insert(row.probe.signature);
  for (const Probe& wrapper : kHandWritten) checked.insert(wrapper.signature);
  std::set<std::string> documented;
  for (const auto& [signature, key] : documented_keys()) documented.insert(signature);
  EXPECT_EQ(checked, documented);
}

// A null resolver is kept but never called: the entry registers nothing and every wrapper gives
// its default.
TEST(WrapperFamily, AfterANullResolverEveryWrapperGivesItsDefault) {
  standin::Host host;
  std::string error;
  ASSERT_TRUE(host.load(QUORVANE_PLUGIN, &error, /*private_copy=*/true)) << error;
  auto* entry = reinterpret_cast<void (*)(MIVOResolver)>(host.symbol("MIVOPluginMain"));
  ASSERT_NE(entry, nullptr);
  entry(nullptr);
  EXPECT_TRUE(host.registered.empty());
  EXPECT_FALSE(host.reported_interface_version.has_value());
  std::vector<Probe> wrappers(std::begin(kHandWritten), std::end(kHandWritten));
  for (const Row& row : kRows) wrappers.push_back(row.probe);
  for (const Probe& wrapper : wrappers)
    EXPECT_EQ(wrapper.call(host, wrapper.name), wrapper.default_result) << wrapper.signature;
  auto* h_call_resolver = plugin_function<void*(const char*)>(host, "HCallResolver");
  ASSERT_NE(h_call_resolver, nullptr);
  EXPECT_EQ(h_call_resolver("MIVOLockString"), nullptr);
  EXPECT_TRUE(host.events.empty());
}

}  // namespace
