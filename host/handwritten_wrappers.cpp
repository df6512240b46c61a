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

MIVOstringStruct* MIVOInterpretConstantValue(MIVOstringStruct* s) {
  using Interpret = MIVOstringStruct* (*)(MIVOstringStruct*);
  static constinit std::atomic<Interpret> slot{};
  if (Interpret interpret = host_call::resolve(slot, "PluginInterpretConstantValue")) return interpret(s);
  // The caller owns one reference to the result either way.
  MIVOLockString(s);
  return s;
}

MIVOobjectStruct* MIVOnewInstance(MIVOclassRefStruct* ref) {
  using Create = MIVOobjectStruct* (*)(MIVOclassRefStruct*);
  static constinit std::atomic<Create> slot{};
  Create create = host_call::resolve(slot, "CreateInstance");
  return create != nullptr && ref != nullptr ? create(ref) : nullptr;
}

MIVOobjectStruct* MIVOGetEventInstance(MIVOcontrolInstanceStruct* instance, MIVOevent* event) {
  using Get = MIVOobjectStruct* (*)(MIVOcontrolInstanceStruct*, void* hostEvent);
  static constinit std::atomic<Get> slot{};
  Get get = host_call::resolve(slot, "GetEventInstance");
  return get != nullptr ? get(instance, event->hostEvent) : nullptr;
}

long MIVORegisterBackgroundTask(MIVOBackgroundTask task, unsigned long period, void* data) {
  using Register = long (*)(MIVOBackgroundTask, unsigned long, void*);
  static constinit std::atomic<Register> slot{};
  Register register_task = host_call::resolve(slot, "PluginRegisterBackgroundTask");
  return register_task != nullptr ? register_task(task, period, data) : -1;
}

void* MIVOGetClassData(MIVOobjectStruct* object, MIVOclassDefinition* def) {
  return reinterpret_cast<char*>(object) + def->dataOffset;
}

void* MIVOGetControlData(MIVOcontrolInstanceStruct* instance, MIVOcontrol* control) {
  return reinterpret_cast<char*>(instance) + control->dataOffset;
}

void SetClassConsoleSafe(MIVOclassDefinition* def) { def->flags |= kMIVOConsoleSafe; }

void SetClassConsoleSafe(MIVOclassDefinition def) {
  // The host's key for this is the empty name; a host that answers it gets a copy of the record.
  using Mark = void (*)(MIVOclassDefinition);
  static constinit std::atomic<Mark> slot{};
  if (Mark mark = host_call::resolve(slot, "")) mark(def);
}
