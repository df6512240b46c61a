#include "bench/plugin_host.h"

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

template <class Routine>
Routine resolved(standin::Host& host, const char* key) {
  void* routine = host.resolve(key);
  if (routine == nullptr) {
    std::fprintf(stderr, "the stand-in host answers no %s\n", key);
    std::exit(1);
  }
  return reinterpret_cast<Routine>(routine);
}

}  // namespace

PluginHost& PluginHost::instance() {
  static PluginHost plugin_host;
  return plugin_host;
}

PluginHost::PluginHost() {
  std::string error;
  if (!host_.load(QUORVANE_PLUGIN_PATH, &error) || !host_.enter(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  build_string_ = resolved<decltype(build_string_)>(host_, "MIVOBuildString");
  lock_string_ = resolved<decltype(lock_string_)>(host_, "MIVOLockString");
  unlock_string_ = resolved<decltype(unlock_string_)>(host_, "MIVOUnlockString");
  set_string_encoding_ = resolved<decltype(set_string_encoding_)>(host_, "MIVOSetStringEncoding");
  const auto load_global_method = resolved<void* (*)(const char*, const char*)>(host_, "MIVOLoadGlobalMethod");
  define_encoding_ = reinterpret_cast<decltype(define_encoding_)>(
      load_global_method(nullptr, standin::kDefineEncodingDeclaration));
  host_.clear_events();
}

Method PluginHost::method(const char* name) {
  const MIVOmethodDefinition* definition = host_.registered_method(name);
  if (definition == nullptr) {
    std::fprintf(stderr, "the plug-in registered no %s\n", name);
    std::exit(1);
  }
  const auto shape = standin::parse_declaration(definition->declaration);
  return {definition, reinterpret_cast<decltype(Method::routine)>(definition->routine),
          shape && shape->extra == standin::MethodShape::Extra::kEncoding};
}

MIVOstringStruct* PluginHost::make_string(const uint8_t* bytes, size_t n) {
  return host_.strings.create(bytes, n, standin::kNoEncoding);
}

void PluginHost::release(MIVOstringStruct* s) { host_.strings.unlock(s); }

void PluginHost::call_and_release(const Method& method, MIVOstringStruct* data, uint32_t argument) {
  release(method.routine(data, argument));
  // The host logs every call it answers; the log would otherwise grow with every iteration.
  host_.clear_events();
}

void PluginHost::host_share_of_call(const Method& method, MIVOstringStruct* data, size_t result_size) {
  lock_string_(data);
  MIVOstringStruct* result = build_string_(nullptr, static_cast<int>(result_size));
  unlock_string_(data);
  if (method.ends_in_define_encoding) {
    MIVOstringStruct* tagged = define_encoding_(result, nullptr);
    unlock_string_(result);
    result = tagged;
  } else {
    set_string_encoding_(result, kMIVOEncodingASCII);
  }
  release(result);
  host_.clear_events();
}

std::string PluginHost::audited_result(const Method& method, const uint8_t* bytes, size_t n, uint32_t argument,
                                       bool* faultless) {
  MIVOstringStruct* data = make_string(bytes, n);
  standin::MethodArgument extra;
  extra.integer = static_cast<int>(argument);
  const standin::Host::Call call = host_.call(*method.definition, data, extra);
  std::string result;
  for (const std::string& fault : call.faults) result += fault + "; ";
  *faultless = call.faults.empty() && call.result != nullptr;
  if (*faultless) result = host_.strings.bytes(call.result);
  if (call.result != nullptr) release(call.result);
  release(data);
  host_.clear_events();
  return result;
}

}  // namespace bench
