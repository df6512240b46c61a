// Host call wrappers that do more than forward their arguments.
#include <atomic>

#include "host/routine_slot.h"

void* MIVOLoadFrameworkMethod(const char* declaration) {
  // The host's lookup takes a leading argument that plug-ins always pass as null.
  using Lookup = void* (*)(const char* first, const char* declaration);
  static constinit std::atomic<Lookup> slot{};
  Lookup lookup = host_call::resolve(slot, "MIVOLoadGlobalMethod");
  return lookup != nullptr ? lookup(nullptr, declaration) : nullptr;
}

void* MIVOLoadGlobalMethod(const char*, const char* declaration) {
  return MIVOLoadFrameworkMethod(declaration);
}
