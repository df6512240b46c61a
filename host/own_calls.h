// The host routines the method routines call, reached the way their exported wrappers reach them
// and through the same slots, but inline: a load, a test and an indirect call, with no wrapper, PLT
// or GOT in between, and nothing a same-named function elsewhere in the process could capture.
#pragma once

#include "host/routine_slot.h"

namespace host_call {

inline MIVOstringStruct* build_string(const char* data, int length) {
  using Routine = VALUE_routine<MIVOstringStruct*, void(const char*, int)>;
  return call_VALUE<MIVOstringStruct*>(resolve(slot<"MIVOBuildString", Routine>, "MIVOBuildString"), data,
                                       length);
}

inline void lock_string(MIVOstringStruct* s) {
  using Routine = NONE_routine<void, void(MIVOstringStruct*)>;
  call_NONE<void>(resolve(slot<"MIVOLockString", Routine>, "MIVOLockString"), s);
}

inline void unlock_string(MIVOstringStruct* s) {
  using Routine = NONE_routine<void, void(MIVOstringStruct*)>;
  call_NONE<void>(resolve(slot<"MIVOUnlockString", Routine>, "MIVOUnlockString"), s);
}

inline void set_string_encoding(MIVOstringStruct* s, unsigned long encoding) {
  using Routine = NONE_routine<void, void(MIVOstringStruct*, unsigned long)>;
  call_NONE<void>(resolve(slot<"MIVOSetStringEncoding", Routine>, "MIVOSetStringEncoding"), s, encoding);
}

}  // namespace host_call
