// The plug-in's side of the host interface: entry point, resolver access and every exported host
// call wrapper. Plug-in code calls the host only through these.
#pragma once

#include "host/host_records.h"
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

// The members that do more than forward.

// The address of the routine of the host's global method with this declaration, or null.
QV_EXPORT void* MIVOLoadFrameworkMethod(const char* declaration);
// As MIVOLoadFrameworkMethod; `first` is ignored.
QV_EXPORT void* MIVOLoadGlobalMethod(const char* first, const char* declaration);

// The host's result, or, without the routine, `s` itself with one more reference.
QV_EXPORT MIVOstringStruct* MIVOInterpretConstantValue(MIVOstringStruct* s);
// Null for a null class reference, without calling the host.
QV_EXPORT MIVOobjectStruct* MIVOnewInstance(MIVOclassRefStruct* ref);
// The host is given the event record's own event object, not the record.
QV_EXPORT MIVOobjectStruct* MIVOGetEventInstance(MIVOcontrolInstanceStruct* instance, MIVOevent* event);
// -1, not 0, when the host lacks the routine.
QV_EXPORT long MIVORegisterBackgroundTask(MIVOBackgroundTask task, unsigned long period, void* data);

// Where the class's or control's own data starts inside an object or instance; no host call.
QV_EXPORT void* MIVOGetClassData(MIVOobjectStruct* object, MIVOclassDefinition* def);
QV_EXPORT void* MIVOGetControlData(MIVOcontrolInstanceStruct* instance, MIVOcontrol* control);

// Marks the class console-safe in place; no host call.
QV_EXPORT void SetClassConsoleSafe(MIVOclassDefinition* def);
// Hands a copy of the whole record to the host routine of the empty name, if there is one.
QV_EXPORT void SetClassConsoleSafe(MIVOclassDefinition def);

// A new old-layout copy of a method table, never freed; null when it cannot be allocated.
QV_EXPORT MIVOmethodDefinitionV6* ConvertCurrentMethodsToV6(MIVOmethodDefinition* table, long count);
// Registrations that first give hosts older than 5.9 an old-layout copy of the record's method
// table. A record whose copy cannot be allocated is left as it was and not registered.
QV_EXPORT void MIVORegisterClass(MIVOclassDefinition* def);
QV_EXPORT void MIVORegisterClassExtension(MIVOclassDefinition* def);
QV_EXPORT void MIVORegisterControl(MIVOcontrol* control);
QV_EXPORT void MIVORegisterInterface(MIVOinterfaceDefinition* def);
QV_EXPORT void MIVORegisterModule(MIVOmoduleDefinition* module);

// Element access through the procedure the host hands out per array, asked for on every call.
// Without a procedure nothing happens and `out` is left as it was.
#define QV_ARRAY_ELEMENT(T)                                                         \
  QV_EXPORT void MIVOInsertArrayValue(MIVOarrayStruct* array, long index, T value); \
  QV_EXPORT void MIVOGetArrayValue(MIVOarrayStruct* array, long index, T* out);     \
  QV_EXPORT void MIVOSetArrayValue(MIVOarrayStruct* array, long index, T value);
#include "host/array_element_types.inc"
#undef QV_ARRAY_ELEMENT
