// A plug-in whose one method breaks the host's rules: it takes a reference to its input and never
// gives it back. The host's audit of a call finds it.
#include "host/host_types.h"

namespace {

using BuildString = MIVOstringStruct* (*)(const char* data, int length);
using LockString = void (*)(MIVOstringStruct* s);
using RegisterMethod = void (*)(MIVOmethodDefinition* method);

BuildString g_build_string;
LockString g_lock_string;

MIVOstringStruct* KeepsItsInput(MIVOstringStruct* data) {
  g_lock_string(data);
  return g_build_string("kept", 4);
}

MIVOmethodDefinition g_method = {reinterpret_cast<void*>(&KeepsItsInput), nullptr,
                                 "KeepsItsInput(data As String) As String", 0};

}  // namespace

extern "C" QV_EXPORT void MIVOPluginMain(MIVOResolver resolve) {
  g_build_string = reinterpret_cast<BuildString>(resolve("MIVOBuildString"));
  g_lock_string = reinterpret_cast<LockString>(resolve("MIVOLockString"));
  reinterpret_cast<RegisterMethod>(resolve("PluginRegisterMethod"))(&g_method);
}
