// The host's way in: the entry point and the resolver it hands over.
#include "host/host_interface.h"

MIVOResolver gResolver = nullptr;

void* HCallResolver(const char* name) { return gResolver != nullptr ? gResolver(name) : nullptr; }

void MIVOPluginMain(MIVOResolver resolver) {
  gResolver = resolver;
  // The version report is asked for on every entry and kept nowhere; hosts without it get none.
  using ReportVersion = void (*)(int interfaceVersion);
  auto report =
      reinterpret_cast<ReportVersion>(resolver != nullptr ? resolver("RegisterPluginVersion") : nullptr);
  if (report != nullptr) report(kQuorvaneInterfaceVersion);
  PluginEntry();
}
