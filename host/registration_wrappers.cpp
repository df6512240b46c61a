// Registrations of records that carry a method table. Hosts older than 5.9 read method records
// without the flag word, so those hosts are given an old-layout copy of the table.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "host/routine_slot.h"

namespace {

constexpr double kFlagWordVersion = 5.9;

template <class Record>
using Register = void (*)(Record*);

// The lookup comes first, then the version, asked on every call. The table is converted whether or
// not the host can register the record, so the record reads the same either way afterwards.
template <class Record>
void register_with_table(std::atomic<Register<Record>>& slot, const char* key, Record* record) {
  Register<Record> register_record = host_call::resolve(slot, key);
  // A NaN version compares false and keeps the current layout.
  if (MIVOGetKJVersion() < kFlagWordVersion) {
    MIVOmethodDefinitionV6* old_layout = ConvertCurrentMethodsToV6(record->methods, record->methodCount);
    // Handing the host a table it cannot read would be worse than not registering at all.
    if (old_layout == nullptr) return;
    // The host reads the word by the layout its version expects.
    record->methods = reinterpret_cast<MIVOmethodDefinition*>(old_layout);
  }
  if (register_record != nullptr) register_record(record);
}

}  // namespace

MIVOmethodDefinitionV6* ConvertCurrentMethodsToV6(MIVOmethodDefinition* table, long count) {
  // A negative count is read as an empty table rather than as a huge one.
  const uint64_t records = count > 0 ? static_cast<uint64_t>(count) : 0;
  const uint64_t bytes = records * sizeof(MIVOmethodDefinitionV6);
  if (bytes > SIZE_MAX) return nullptr;
  // At least one byte, so that null means only that the allocation failed.
  auto* converted = static_cast<MIVOmethodDefinitionV6*>(std::malloc(bytes > 0 ? bytes : 1));
  if (converted == nullptr) return nullptr;
  for (uint64_t i = 0; i < records; ++i)
    converted[i] = {table[i].routine, table[i].setter, table[i].declaration};
  return converted;
}

void MIVORegisterClass(MIVOclassDefinition* def) {
  static constinit std::atomic<Register<MIVOclassDefinition>> slot{};
  register_with_table(slot, "PluginRegisterClass", def);
}

void MIVORegisterClassExtension(MIVOclassDefinition* def) {
  static constinit std::atomic<Register<MIVOclassDefinition>> slot{};
  register_with_table(slot, "PluginRegisterClassExtension", def);
}

void MIVORegisterControl(MIVOcontrol* control) {
  static constinit std::atomic<Register<MIVOcontrol>> slot{};
  register_with_table(slot, "PluginRegisterControl", control);
}

void MIVORegisterInterface(MIVOinterfaceDefinition* def) {
  static constinit std::atomic<Register<MIVOinterfaceDefinition>> slot{};
  register_with_table(slot, "PluginRegisterInterface", def);
}

void MIVORegisterModule(MIVOmoduleDefinition* module) {
  static constinit std::atomic<Register<MIVOmoduleDefinition>> slot{};
  register_with_table(slot, "PluginRegisterModule", module);
}
