// Resolve on first use: every host routine the plug-in calls has a slot that keeps the host's
// answer for its key.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host_interface.h"

namespace host_call {

// The host routine behind a wrapper: the wrapper's own parameters and result, but a truth-value
// wrapper's routine answers a full 32-bit word.
template <class Wrapper>
struct RoutineOf;
template <class R, class... P>
struct RoutineOf<R (*)(P...)> {
  using type = R (*)(P...);
};
template <class... P>
struct RoutineOf<unsigned char (*)(P...)> {
  using type = uint32_t (*)(P...);
};

// One slot per wrapper, named by the wrapper function itself: wrappers that share a key keep a
// slot each, and the plug-in's own calls of a routine (host/own_calls.h) fill and read the slot of
// its exported wrapper, so that a key is asked for once across both. The routine's type follows
// from the wrapper, which leaves an own call no type of its own to declare. Hidden, so that it
// binds inside the library: named by an exported function, a slot would otherwise be exported too.
template <auto wrapper>
[[gnu::visibility("hidden")]] constinit inline std::atomic<typename RoutineOf<decltype(wrapper)>::type>
    slot{};

// The slot holds the routine address once the host has answered with one; a key the host does not
// know is asked for again on every call. Two threads racing on the first call store the same
// answer, so relaxed ordering is enough: the word itself is the only data being published.
template <class Routine>
inline Routine resolve(std::atomic<Routine>& slot, const char* key) {
  Routine routine = slot.load(std::memory_order_relaxed);
  if (routine == nullptr) [[unlikely]] {
    MIVOResolver resolver = gResolver;
    if (resolver == nullptr) return nullptr;  // called before MIVOPluginMain: nothing to ask
    routine = reinterpret_cast<Routine>(resolver(key));
    slot.store(routine, std::memory_order_relaxed);
  }
  return routine;
}

template <class R, class Routine, class... A>
inline void call_NONE(Routine routine, A... args) {
  if (routine != nullptr) routine(args...);
}
template <class R, class Routine, class... A>
inline R call_VALUE(Routine routine, A... args) {
  return routine != nullptr ? routine(args...) : R{};
}
template <class R, class Routine, class... A>
inline unsigned char call_BOOL8(Routine routine, A... args) {
  uint32_t widened = routine != nullptr ? static_cast<unsigned char>(routine(args...)) : 0;
  // The calling convention would let the routine's upper bits stand in the result register; a
  // host that reads the whole register must see the widened value, so it is pinned there.
  asm("" : "+a"(widened));
  return static_cast<unsigned char>(widened);
}

}  // namespace host_call
