// The six method records the plug-in registers, and the exported array and module record that hold
// the same six methods for hosts that read them.
#pragma once

#include "host/host_types.h"

extern QV_EXPORT MIVOmethodDefinition EncodeBase64Method;
extern QV_EXPORT MIVOmethodDefinition DecodeBase64Method;
extern QV_EXPORT MIVOmethodDefinition EncodeQuotedPrintableMethod;
extern QV_EXPORT MIVOmethodDefinition DecodeQuotedPrintableMethod;
extern QV_EXPORT MIVOmethodDefinition EncodeURLComponentMethod;
extern QV_EXPORT MIVOmethodDefinition DecodeURLComponentMethod;

inline constexpr int kQuorvaneMethodCount = 6;

// Copies of the six records in registration order, filled while the library loads.
extern QV_EXPORT MIVOmethodDefinition QuorvaneMethods[kQuorvaneMethodCount];
extern QV_EXPORT MIVOmoduleDefinition QuorvaneModule;

namespace plugin {
// The records in the order they are registered and copied.
extern MIVOmethodDefinition* const kMethodsInOrder[kQuorvaneMethodCount];
}  // namespace plugin
