// A stand-in for the host: loads the plug-in with the system loader, answers its host keys, owns
// the strings it works on and records every host call it makes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "standin/encodings.h"
#include "standin/string_store.h"

namespace standin {

// The global method the host answers when asked for exactly this declaration.
inline constexpr char kDefineEncodingDeclaration[] =
    "DefineEncoding( s as String, enc as TextEncoding ) as String";
// The switch for that global method in HostSettings::missing_keys.
inline constexpr char kDefineEncodingKey[] = "DefineEncoding";

struct HostSettings {
  // The host's version; nullopt for a host without a version routine.
  std::optional<double> version = 2008.05;
  // What the runtime-mode routine answers: non-zero in a built application. Only its low 8 bits
  // mean anything to a plug-in.
  uint32_t runtime_answer = 0;
  // Host keys this host does not answer (kDefineEncodingKey for the global method).
  std::set<std::string> missing_keys;
  // Bytes (0, 4, 8 or 12) by which method calls leave the stack short of 16-byte alignment, as
  // hosts built by older compilers do.
  int stack_misalignment = 0;
};

struct HostEvent {
  enum Kind { kLookup, kCall } kind;
  std::string text;
};

// A method as its declaration describes it: "Name(data As String[, extra As Type = default]) As String".
struct MethodShape {
  enum class Extra { kNone, kInteger, kEncoding };
  std::string name;
  Extra extra = Extra::kNone;
  std::string extra_name;
  std::string extra_default;
};
std::optional<MethodShape> parse_declaration(std::string_view declaration);

// The argument after `data`, for methods that take one.
struct MethodArgument {
  int integer = 0;
  const TextEncodingObject* encoding = nullptr;
};

class Host {
 public:
  // Only one host is current at a time: the resolver handed to the plug-in has no context word.
  explicit Host(HostSettings settings = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  static Host* current();

  // Loads the plug-in. A private copy gives it fresh state (empty routine slots, unbuilt tables)
  // even if this process has loaded the same file before.
  bool load(const std::string& path, std::string* error, bool private_copy = false);
  // Calls the plug-in's entry point with this host's resolver.
  bool enter(std::string* error);
  void* symbol(const char* name) const;

  // The registered method with this name, or null.
  const MIVOmethodDefinition* registered_method(std::string_view name) const;

  struct Call {
    MIVOstringStruct* result = nullptr;
    int strings_built = 0;
    // What the call did wrong to the strings: references not given back, a result without exactly
    // one reference, intermediate strings left alive, damaged guards, more than one string built.
    std::vector<std::string> faults;
    // A host routine ran out of memory during the call (see ran_out_of_memory).
    bool ran_out_of_memory = false;
  };
  // Calls a method as host code does, with `data` and the declared extra argument, and audits it.
  Call call(const MIVOmethodDefinition& method, MIVOstringStruct* data, MethodArgument argument = {});

  std::vector<std::string> lookups() const;
  // The host routines called, by name, in order.
  std::vector<std::string> call_names() const;
  void clear_events();

  // The resolver's work, and the log every routine writes to. Both may be called from several
  // threads at once, as the plug-in's method routines may be; call() may not.
  void* resolve(const char* key);
  void record(HostEvent::Kind kind, std::string text);

  HostSettings settings;
  StringStore strings;
  // Routines answered for keys beyond this host's own, or in place of them.
  std::map<std::string, void*> extra_routines;

  // Set when a host routine ran out of memory: it gave a null string, or its line in the log is
  // missing.
  std::atomic<bool> ran_out_of_memory{false};
  std::optional<int> reported_interface_version;
  std::vector<MIVOmethodDefinition*> registered;
  std::vector<HostEvent> events;
  std::function<void(const HostEvent&)> on_event;

 private:
  mutable std::mutex events_mutex_;  // guards events while threads call in
  void* handle_ = nullptr;
  std::string private_dir_;
};

}  // namespace standin
