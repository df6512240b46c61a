// The plug-in's side of the host interface: entry point, resolver access and every exported host
// call wrapper. Plug-in code calls the host only through these.
#pragma once

#include "host/host_types.h"

// The plug-in interface version this library is written to; reported at entry and kept in the
// module record.
inline constexpr uint32_t kQuorvaneInterfaceVersion = 9;

// The host calls this once after loading the library, before any registered method.
extern "C" QV_EXPORT void MIVOPluginMain(MIVOResolver resolver);
// Asks the host for its version and mode and registers the methods if the host qualifies.
extern "C" QV_EXPORT void PluginEntry();

extern QV_EXPORT MIVOResolver gResolver;
// Passes name to the host's resolver and returns its answer (null before MIVOPluginMain).
QV_EXPORT void* HCallResolver(const char* name);

#define QV_WRAPPER(kind, result, name, params, key) QV_EXPORT result name params;
#include "host/wrapper_table.inc"
#undef QV_WRAPPER

// The address of the routine of the host's global method with this declaration, or null.
QV_EXPORT void* MIVOLoadFrameworkMethod(const char* declaration);
// As MIVOLoadFrameworkMethod; `first` is ignored.
QV_EXPORT void* MIVOLoadGlobalMethod(const char* first, const char* declaration);
