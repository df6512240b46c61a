// Resolve on first use: every host routine the plug-in calls has a slot that keeps the host's
// answer for its key.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/host_interface.h"

namespace host_call {

// A host key as a template argument.
template <size_t N>
struct Key {
  char text[N];
  constexpr Key(const char (&key)[N]) { std::copy_n(key, N, text); }
};

// One slot per key and routine type: wrappers of different types never share one, and the
// plug-in's own calls of a routine (host/own_calls.h) fill and read the slot of its exported
// wrapper. Hidden like everything the library does not declare, so it binds inside the library.
template <Key key, class Routine>
constinit inline std::atomic<Routine> slot{};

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

template <class Params>
struct Signature;
template <class... P>
struct Signature<void(P...)> {
  template <class R>
  using returning = R (*)(P...);
};

// The routine type per result kind; a truth-value routine answers a full 32-bit word.
template <class R, class Params>
using NONE_routine = typename Signature<Params>::template returning<void>;
template <class R, class Params>
using VALUE_routine = typename Signature<Params>::template returning<R>;
template <class R, class Params>
using BOOL8_routine = typename Signature<Params>::template returning<uint32_t>;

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
