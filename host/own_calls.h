// The host routines the method routines call, reached the way their exported wrappers reach them
// and through the slots of those wrappers, but inline: a load, a test and an indirect call, with no
// wrapper, PLT or GOT in between, and nothing a same-named function elsewhere in the process could
// capture.
#pragma once

#include "host/routine_slot.h"

namespace host_call {

inline MIVOstringStruct* build_string(const char* data, int length) {
  constexpr auto wrapper = static_cast<MIVOstringStruct* (*)(const char*, int)>(&::MIVOBuildString);
  return call_VALUE<MIVOstringStruct*>(resolve(slot<wrapper>, "MIVOBuildString"), data, length);
}

inline void lock_string(MIVOstringStruct* s) {
  call_NONE<void>(resolve(slot<&::MIVOLockString>, "MIVOLockString"), s);
}

inline void unlock_string(MIVOstringStruct* s) {
  call_NONE<void>(resolve(slot<&::MIVOUnlockString>, "MIVOUnlockString"), s);
}

inline void set_string_encoding(MIVOstringStruct* s, unsigned long encoding) {
  call_NONE<void>(resolve(slot<&::MIVOSetStringEncoding>, "MIVOSetStringEncoding"), s, encoding);
}

}  // namespace host_call
