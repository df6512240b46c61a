// Calls the plug-in's host call wrappers from host code: a fresh private copy of the plug-in per
// test, its functions found by name and C++ type, and host routines that record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "host/host_interface.h"
#include "standin/host.h"

namespace wrapper_harness {

template <class F>
struct ParametersOf;
template <class R, class... P>
struct ParametersOf<R(P...)> {
  using type = void(P...);
};

// The exported name of a global function: "_Z", the name's length and the name, then the
// parameter encodings, which are those of the mangled function type that typeid names
// ("F", result, parameters, "E").
template <class F>
std::string mangled_name(std::string_view name) {
  const std::string type = typeid(typename ParametersOf<F>::type).name();
  return "_Z" + std::to_string(name.size()) + std::string(name) + type.substr(2, type.size() - 3);
}

template <class F>
F* plugin_function(const standin::Host& host, std::string_view name) {
  return reinterpret_cast<F*>(host.symbol(mangled_name<F>(name).c_str()));
}

// Loads a private copy of the plug-in and enters it. Pass the keys whose slots a test needs empty
// as missing: the entry point itself asks for the version, the mode and the method registration.
inline std::unique_ptr<standin::Host> entered_host(standin::HostSettings settings) {
  auto host = std::make_unique<standin::Host>(std::move(settings));
  std::string error;
  EXPECT_TRUE(host->load(QUORVANE_PLUGIN, &error, /*private_copy=*/true)) << error;
  EXPECT_TRUE(host->enter(&error)) << error;
  host->clear_events();
  return host;
}

// A distinct value per type and argument position that uses the type's whole width.
template <class T>
T sample(int position) {
  const uint64_t bits = 0x8123456789ABCDEFull + 0x0101010101010101ull * static_cast<uint64_t>(position);
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(bits));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(position) + static_cast<T>(2) / static_cast<T>(3);  // not an integer
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(static_cast<std::underlying_type_t<T>>(bits));
  } else {
    return static_cast<T>(bits);
  }
}

template <class T>
std::string describe(T value) {
  std::ostringstream out;
  if constexpr (std::is_pointer_v<T>) {
    out << "0x" << std::hex << reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out << (std::is_same_v<T, float> ? "float " : "double ") << std::hexfloat << value;
  } else if constexpr (std::is_enum_v<T> || std::is_signed_v<T>) {
    out << static_cast<long long>(value);
  } else {
    out << static_cast<unsigned long long>(value);
  }
  return out.str();
}

template <class T>
uint64_t bits_of(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

// What reached the recording routines, and what they answer: the low bytes of `answer`.
struct Recording {
  std::vector<std::vector<std::string>> calls;
  uint64_t answer = 0;
};
inline Recording g_recording;

template <class Ret, class... P>
Ret recording_routine(P... args) {
  g_recording.calls.push_back({describe(args)...});
  if constexpr (!std::is_void_v<Ret>) {
    Ret result;
    std::memcpy(&result, &g_recording.answer, sizeof result);
    return result;
  }
}

template <class Ret, class... P>
void* recording_routine_for(Ret (*)(P...)) {
  return reinterpret_cast<void*>(&recording_routine<Ret, P...>);
}

}  // namespace wrapper_harness
