// Resolve on first use: every wrapper keeps the host's answer for its key in a slot of its own.
#pragma once

#include <atomic>

#include "host/host_interface.h"

namespace host_call {

// The slot holds the routine address once the host has answered with one; a key the host does not
// know is asked for again on every call. Two threads racing on the first call store the same
// answer, so relaxed ordering is enough: the word itself is the only data being published.
template <class Routine>
inline Routine resolve(std::atomic<Routine>& slot, const char* key) {
  Routine routine = slot.load(std::memory_order_relaxed);
  if (routine == nullptr) {
    MIVOResolver resolver = gResolver;
    if (resolver == nullptr) return nullptr;  // called before MIVOPluginMain: nothing to ask
    routine = reinterpret_cast<Routine>(resolver(key));
    slot.store(routine, std::memory_order_relaxed);
  }
  return routine;
}

}  // namespace host_call
