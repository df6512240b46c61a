/*
 * Ties each of six codec routines to the declaration text the host knows it by, and offers the
 * records in two ways. The pointer table sets the order: PluginEntry registers the original
 * records through it, while a load-time constructor copies them by value into the exported array
 * that the module record names. The copies are separate objects, so changing a record after
 * loading does not change its copy.
 */
#include "plugin/method_records.h"

#include "host/host_interface.h"
#include "plugin/method_routines.h"

// Declarations are matched by the host byte for byte: "as TextEncoding" is lower case on purpose.
MIVOmethodDefinition EncodeBase64Method = {reinterpret_cast<void*>(&EncodeBase64), nullptr,
                                           "EncodeBase64(data As String, lineWrap As Integer = 76) As String",
                                           kMIVOConsoleSafe};
MIVOmethodDefinition DecodeBase64Method = {
    reinterpret_cast<void*>(&DecodeBase64), nullptr,
    "DecodeBase64(data As String, encoding as TextEncoding = nil) As String", kMIVOConsoleSafe};
MIVOmethodDefinition EncodeQuotedPrintableMethod = {reinterpret_cast<void*>(&EncodeQuotedPrintable), nullptr,
                                                    "EncodeQuotedPrintable(data As String) As String",
                                                    kMIVOConsoleSafe};
MIVOmethodDefinition DecodeQuotedPrintableMethod = {
    reinterpret_cast<void*>(&DecodeQuotedPrintable), nullptr,
    "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String", kMIVOConsoleSafe};
MIVOmethodDefinition EncodeURLComponentMethod = {reinterpret_cast<void*>(&EncodeURLComponent), nullptr,
                                                 "EncodeURLComponent(data As String) As String",
                                                 kMIVOConsoleSafe};
MIVOmethodDefinition DecodeURLComponentMethod = {
    reinterpret_cast<void*>(&DecodeURLComponent), nullptr,
    "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String", kMIVOConsoleSafe};

// Holds addresses only, so it is set before any constructor runs and fill_method_array can rely on
// it.
MIVOmethodDefinition* const plugin::kMethodsInOrder[kQuorvaneMethodCount] = {
    &EncodeBase64Method,          &DecodeBase64Method,       &EncodeQuotedPrintableMethod,
    &DecodeQuotedPrintableMethod, &EncodeURLComponentMethod, &DecodeURLComponentMethod};

MIVOmethodDefinition QuorvaneMethods[kQuorvaneMethodCount] = {};

MIVOmoduleDefinition QuorvaneModule = {
    kQuorvaneInterfaceVersion, "Quorvane", QuorvaneMethods, kQuorvaneMethodCount, {}};

// Runs in the loader, before the host can call anything.
[[gnu::constructor]] static void fill_method_array() {
  // Every slot is dereferenced, so raising kQuorvaneMethodCount without adding a pointer to the
  // table would leave a null entry to be read here during loading.
  for (int i = 0; i < kQuorvaneMethodCount; ++i) QuorvaneMethods[i] = *plugin::kMethodsInOrder[i];
}
