// The registration gate: which hosts get the six methods.
#include "host/host_interface.h"
#include "plugin/method_records.h"

namespace {
// Hosts from this version on take the methods in either mode; design environments from 5.9 on.
constexpr double kAnyModeVersion = 2008.05;
constexpr double kDesignEnvironmentVersion = 5.9;
}  // namespace

void PluginEntry() {
  // Written as "not at least" so that a NaN version fails both tests.
  if (!(MIVOGetKJVersion() >= kAnyModeVersion)) {
    if (MIVOinRuntime() != 0) return;
    if (!(MIVOGetKJVersion() >= kDesignEnvironmentVersion)) return;
  }
  for (MIVOmethodDefinition* record : plugin::kMethodsInOrder) MIVORegisterMethod(record);
}
