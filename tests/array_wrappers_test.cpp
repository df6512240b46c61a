// The array element families, for every element type: the element procedure is asked for on every
// call, insert passes (array, index, value), set passes (array, value, index), get stores the
// answer through `out` with its own type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wrapper_harness.h"

namespace {

using namespace wrapper_harness;

constexpr long kIndex = 7;
const char kInsertKey[] = "RuntimeArrayDirectGetInsertProc";
const char kGetKey[] = "RuntimeArrayDirectGetGetProc";
const char kSetKey[] = "RuntimeArrayDirectGetSetProc";

// The host routine behind each key: records the array it was asked about and hands out `proc`.
struct HandOut {
  std::vector<std::string> arrays;
  void* proc = nullptr;
};
HandOut g_hand_out;

void* hand_out(MIVOarrayStruct* array) {
  g_hand_out.arrays.push_back(describe(array));
  return g_hand_out.proc;
}

using Calls = std::vector<std::vector<std::string>>;

// Stores twice through `store` while the host hands out a recording procedure of type Proc.
template <class Store, class Proc, class T>
void check_store(Store store, Proc, MIVOarrayStruct* array, T value,
                 const std::vector<std::string>& expected) {
  g_hand_out = {};
  g_recording = {};
  g_hand_out.proc = recording_routine_for(Proc{});
  store(array, kIndex, value);
  store(array, kIndex, value);
  EXPECT_EQ(g_hand_out.arrays, (std::vector<std::string>{describe(array), describe(array)}));
  EXPECT_EQ(g_recording.calls, (Calls{expected, expected})) << "the procedure's own argument order";
}

template <class T>
void check_element_type(standin::Host& host) {
  auto insert = plugin_function<void(MIVOarrayStruct*, long, T)>(host, "MIVOInsertArrayValue");
  auto get = plugin_function<void(MIVOarrayStruct*, long, T*)>(host, "MIVOGetArrayValue");
  auto set = plugin_function<void(MIVOarrayStruct*, long, T)>(host, "MIVOSetArrayValue");
  ASSERT_NE(insert, nullptr);
  ASSERT_NE(get, nullptr);
  ASSERT_NE(set, nullptr);
  MIVOarrayStruct* const array = sample<MIVOarrayStruct*>(0);
  const T value = sample<T>(1);
  const T untouched = sample<T>(2);
  const T answer = sample<T>(3);

  // Without the routines: nothing is called and `out` keeps its value; every call asks again.
  host.settings.missing_keys = {kInsertKey, kGetKey, kSetKey};
  host.clear_events();
  g_hand_out = {};
  T out = untouched;
  insert(array, kIndex, value);
  get(array, kIndex, &out);
  set(array, kIndex, value);
  insert(array, kIndex, value);
  EXPECT_EQ(host.lookups(), (std::vector<std::string>{kInsertKey, kGetKey, kSetKey, kInsertKey}));
  EXPECT_TRUE(g_hand_out.arrays.empty());
  EXPECT_EQ(describe(out), describe(untouched));

  // Routines that hand out no procedure: still nothing happens.
  host.settings.missing_keys.clear();
  for (const char* key : {kInsertKey, kGetKey, kSetKey})
    host.extra_routines[key] = reinterpret_cast<void*>(&hand_out);
  host.clear_events();
  get(array, kIndex, &out);
  EXPECT_EQ(g_hand_out.arrays, std::vector<std::string>{describe(array)});
  EXPECT_EQ(describe(out), describe(untouched));

  // Each wrapper keeps the routine and asks it for the procedure on every call.
  const std::vector<std::string> index_then_value = {describe(array), std::to_string(kIndex),
                                                     describe(value)};
  check_store(insert, static_cast<void (*)(MIVOarrayStruct*, long, T)>(nullptr), array, value,
              index_then_value);
  const std::vector<std::string> value_then_index = {describe(array), describe(value),
                                                     std::to_string(kIndex)};
  check_store(set, static_cast<void (*)(MIVOarrayStruct*, T, long)>(nullptr), array, value, value_then_index);

  g_hand_out = {};
  g_recording = {};
  g_recording.answer = bits_of(answer);
  g_hand_out.proc = recording_routine_for(static_cast<T (*)(MIVOarrayStruct*, long)>(nullptr));
  get(array, kIndex, nullptr);
  EXPECT_TRUE(g_recording.calls.empty()) << "nowhere to store: the procedure is not called";
  get(array, kIndex, &out);
  EXPECT_EQ(describe(out), describe(answer));
  EXPECT_EQ(g_hand_out.arrays, (std::vector<std::string>{describe(array), describe(array)}))
      << "the procedure is asked for even without `out`";
  EXPECT_EQ(g_recording.calls, (Calls{{describe(array), std::to_string(kIndex)}}));

  EXPECT_EQ(host.lookups(), (std::vector<std::string>{kGetKey, kInsertKey, kSetKey}))
      << "each overload looks its routine up once";
  host.extra_routines.clear();
}

TEST(ArrayElements, EveryElementTypeInEveryFamily) {
  auto host = entered_host({});
#define QV_ARRAY_ELEMENT(T)       \
  {                               \
    SCOPED_TRACE(#T);             \
    check_element_type<T>(*host); \
  }
#include "host/array_element_types.inc"
#undef QV_ARRAY_ELEMENT
}

}  // namespace
