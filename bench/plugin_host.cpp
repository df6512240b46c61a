/*
 * Runs single plug-in methods inside one host that the whole process shares, and hands back either
 * the result's bytes or the faults found; a plug-in that fails to load or lacks the method ends
 * the process with status 1.
 */
#include "bench/plugin_host.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

PluginHost& PluginHost::instance() {
  static PluginHost plugin_host;
  return plugin_host;
}

PluginHost::PluginHost() {
  std::string error;
  // Entering is tried only once loading has succeeded, so `error` holds the message of the step
  // that failed.
  if (!host_.load(QUORVANE_PLUGIN_PATH, &error) || !host_.enter(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
}

std::string PluginHost::audited_result(const char* method, const uint8_t* bytes, size_t n, uint32_t argument,
                                       bool* faultless) {
  const MIVOmethodDefinition* definition = host_.registered_method(method);
  if (definition == nullptr) {
    std::fprintf(stderr, "the plug-in registered no %s\n", method);
    std::exit(1);
  }
  MIVOstringStruct* data = host_.strings.create(bytes, n, standin::kNoEncoding);
  standin::MethodArgument extra;
  extra.integer = static_cast<int>(argument);
  const standin::Host::Call call = host_.call(*definition, data, extra);
  std::string result;
  for (const std::string& fault : call.faults) result += fault + "; ";
  *faultless = call.faults.empty() && call.result != nullptr;
  // Copied out before the unlock below gives the string up. A null result without faults leaves
  // `result` empty and `*faultless` false.
  if (*faultless) result = host_.strings.bytes(call.result);
  if (call.result != nullptr) host_.strings.unlock(call.result);
  host_.strings.unlock(data);
  host_.clear_events();
  return result;
}

}  // namespace bench
