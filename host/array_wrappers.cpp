// Array element access. The host hands out an element procedure per array; the wrappers ask for it
// on every call and keep only the routine that hands it out.
#include <atomic>

#include "host/routine_slot.h"

namespace {

template <class T>
using InsertProc = void (*)(MIVOarrayStruct* array, long index, T value);
// The set procedure takes the value before the index.
template <class T>
using SetProc = void (*)(MIVOarrayStruct* array, T value, long index);
template <class T>
using GetProc = T (*)(MIVOarrayStruct* array, long index);

template <class Proc>
using ProcFor = Proc (*)(MIVOarrayStruct* array);

template <class Proc>
Proc element_proc(std::atomic<ProcFor<Proc>>& slot, const char* key, MIVOarrayStruct* array) {
  ProcFor<Proc> proc_for = host_call::resolve(slot, key);
  return proc_for != nullptr ? proc_for(array) : nullptr;
}

template <class T>
void insert_element(std::atomic<ProcFor<InsertProc<T>>>& slot, MIVOarrayStruct* array, long index, T value) {
  if (auto insert = element_proc(slot, "RuntimeArrayDirectGetInsertProc", array)) insert(array, index, value);
}

template <class T>
void set_element(std::atomic<ProcFor<SetProc<T>>>& slot, MIVOarrayStruct* array, long index, T value) {
  if (auto set = element_proc(slot, "RuntimeArrayDirectGetSetProc", array)) set(array, value, index);
}

// The procedure is asked for even when there is nowhere to store the element.
template <class T>
void get_element(std::atomic<ProcFor<GetProc<T>>>& slot, MIVOarrayStruct* array, long index, T* out) {
  auto get = element_proc(slot, "RuntimeArrayDirectGetGetProc", array);
  if (get != nullptr && out != nullptr) *out = get(array, index);
}

}  // namespace

// Every overload keeps a slot of its own, like every other wrapper.
#define QV_ARRAY_ELEMENT(T)                                                \
  void MIVOInsertArrayValue(MIVOarrayStruct* array, long index, T value) { \
    static constinit std::atomic<ProcFor<InsertProc<T>>> slot{};           \
    insert_element(slot, array, index, value);                             \
  }                                                                        \
  void MIVOGetArrayValue(MIVOarrayStruct* array, long index, T* out) {     \
    static constinit std::atomic<ProcFor<GetProc<T>>> slot{};              \
    get_element(slot, array, index, out);                                  \
  }                                                                        \
  void MIVOSetArrayValue(MIVOarrayStruct* array, long index, T value) {    \
    static constinit std::atomic<ProcFor<SetProc<T>>> slot{};              \
    set_element(slot, array, index, value);                                \
  }
#include "host/array_element_types.inc"
#undef QV_ARRAY_ELEMENT
