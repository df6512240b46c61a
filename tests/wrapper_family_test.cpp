// Every ordinary wrapper of the table, checked the same way: its key, one lookup when the host has
// the routine and one per call when it has not, its default, its arguments arriving unchanged and
// its result coming back (truth values cut to their low 8 bits).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/wrapper_harness.h"

namespace {

using namespace wrapper_harness;

enum class Kind { NONE, VALUE, BOOL8 };

struct Row {
  std::string_view name;
  const char* parameters;
  const char* key;
  void (*check)(const Row& row, standin::Host& host);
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

  static auto call(Wrapper wrapper) { return std::apply(wrapper, arguments(std::index_sequence_for<P...>{})); }

  // The whole result register, to see that a truth value is widened without sign.
  static uint32_t call_reading_whole_register(Wrapper wrapper) {
    auto whole = reinterpret_cast<uint32_t (*)(P...)>(reinterpret_cast<void*>(wrapper));
    return std::apply(whole, arguments(std::index_sequence_for<P...>{}));
  }

  static void check(const Row& row, standin::Host& host) {
    const Wrapper wrapper = plugin_function<R(P...)>(host, row.name);
    ASSERT_NE(wrapper, nullptr) << "not exported";
    const std::vector<std::string> key_twice = {row.key, row.key};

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

    host.settings.missing_keys.erase(row.key);
    host.extra_routines[row.key] = recording_routine_for(static_cast<RoutineResult (*)(P...)>(nullptr));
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
    EXPECT_EQ(host.lookups(), std::vector<std::string>{row.key}) << "a routine the host has is asked for once";
    const std::vector<std::string> expected = described_arguments(std::index_sequence_for<P...>{});
    EXPECT_EQ(g_recording.calls, (std::vector<std::vector<std::string>>{expected, expected}))
        << "each call forwards its arguments unchanged";

    host.extra_routines.erase(row.key);
    host.settings.missing_keys.insert(row.key);
  }
};

const Row kRows[] = {
#define QV_WRAPPER(kind, result, name, params, key) \
  {#name, #params, key, &RowCheck<Kind::kind, result, void params>::check},
#include "host/wrapper_table.inc"
#undef QV_WRAPPER
};

TEST(WrapperFamily, EveryRowLooksUpItsKeyForwardsAndReturns) {
  standin::HostSettings settings;
  for (const Row& row : kRows) settings.missing_keys.insert(row.key);
  auto host = entered_host(settings);
  ASSERT_FALSE(HasFailure());
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + row.parameters + " asking for \"" + row.key + "\"");
    row.check(row, *host);
  }
}

}  // namespace
