/*
 * Loads a plug-in library, hands its entry point a resolver, answers the lookups and calls that
 * come back, and audits the method calls made through call(). The order is load(), enter(),
 * registration by the plug-in through the resolver, then registered_method() and call(). The
 * resolver and the routines receive no host pointer, so they reach the live Host through
 * g_current, which the constructor sets and the destructor clears. Routines log to events as they
 * work, and call() compares that log and the string store before and after a call to find faults.
 */
#include "standin/host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>

#include "standin/misaligned_call.h"

namespace standin {
namespace {

Host* g_current = nullptr;

// Dereferences without a check, so it may be used only while a Host exists; resolver() tests
// g_current itself for that reason.
Host& host() { return *Host::current(); }

// A host routine as the plug-in reaches it. No exception may pass through the plug-in's frames, so
// a routine that runs out of memory (for a string, or for its line in the log) gives what a host
// without memory gives, a null string, and marks the host, whose caller reports it.
template <auto kRoutine>
struct Guarded;
// Result and Parameters are deduced from the routine's own address, so the wrapper has exactly the
// routine's signature and can be called through the same pointer type.
template <class Result, class... Parameters, Result (*kRoutine)(Parameters...)>
struct Guarded<kRoutine> {
  static Result routine(Parameters... arguments) noexcept {
    try {
      return kRoutine(arguments...);
    } catch (const std::bad_alloc&) {
      host().ran_out_of_memory = true;
      // Gives null for pointers and zero for numbers; for a void routine the expression is still
      // valid and returns nothing.
      return Result();
    }
  }
};
template <auto kRoutine>
void* guarded() {
  return reinterpret_cast<void*>(&Guarded<kRoutine>::routine);
}

// Stream formatting drops trailing zeros: 2008.05 is logged as "2008.05", where std::to_string
// would give "2008.050000".
std::string format_double(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Matches by address and not by code, so a pointer that is not one of the kEncodings elements is
// reported as unknown without being read.
std::string encoding_name(const void* encoding) {
  if (encoding == nullptr) return "nil";
  for (const auto& known : kEncodings)
    if (encoding == &known) return known.name;
  return "(unknown encoding object)";
}

// The host routines behind the keys. Each records its call.

void report_version(int version) {
  host().reported_interface_version = version;
  host().record(HostEvent::kCall, "RegisterPluginVersion(" + std::to_string(version) + ")");
}

// resolve() withholds this routine while no version is set, so the 0.0 matters only to a plug-in
// that kept the pointer from a time when one was.
double kj_version() {
  const double version = host().settings.version.value_or(0.0);
  host().record(HostEvent::kCall, "MIVOGetKJVersion() = " + format_double(version));
  return version;
}

uint32_t in_runtime() {
  host().record(HostEvent::kCall, "MIVOinRuntime() = " + std::to_string(host().settings.runtime_answer));
  return host().settings.runtime_answer;
}

// Stores the plug-in's pointer, not a copy, so the definition must stay in place for as long as
// registered is used. A declaration that cannot be parsed is still registered and is logged as
// "?".
void register_method(MIVOmethodDefinition* method) {
  host().registered.push_back(method);
  auto shape = parse_declaration(method->declaration != nullptr ? method->declaration : "");
  host().record(HostEvent::kCall, "PluginRegisterMethod(" + (shape ? shape->name : "?") + ")");
}

MIVOstringStruct* build_string(const char* data, int length) {
  Host& h = host();
  MIVOstringStruct* s = nullptr;
  // A negative length gives null, and that refusal is logged like any other call. If create()
  // throws instead, the log line is never reached and Guarded returns the null.
  if (length >= 0) {
    s = h.strings.create(data, static_cast<size_t>(length), kNoEncoding);
  }
  h.record(HostEvent::kCall, std::string("MIVOBuildString(") + (data ? "data" : "null") + ", " +
                                 std::to_string(length) + ") = " + h.strings.name(s));
  return s;
}

void lock_string(MIVOstringStruct* s) {
  host().record(HostEvent::kCall, "MIVOLockString(" + host().strings.name(s) + ")");
  host().strings.lock(s);
}

void unlock_string(MIVOstringStruct* s) {
  // The name has to be taken before the unlock: dropping the last reference removes the string
  // from the store, and it would then be logged as "(not live)".
  host().record(HostEvent::kCall, "MIVOUnlockString(" + host().strings.name(s) + ")");
  host().strings.unlock(s);
}

void set_string_encoding(MIVOstringStruct* s, unsigned long encoding) {
  host().record(HostEvent::kCall,
                "MIVOSetStringEncoding(" + host().strings.name(s) + ", " + std::to_string(encoding) + ")");
  host().strings.set_encoding(s, static_cast<uint32_t>(encoding));
}

// The host's DefineEncoding: the same bytes in a new string tagged with the given encoding.
MIVOstringStruct* define_encoding(MIVOstringStruct* s, void* encoding) {
  Host& h = host();
  const auto* object = static_cast<const TextEncodingObject*>(encoding);
  // The result is a second string with its own reference, and `s` keeps the references it had, so
  // the plug-in must still unlock `s`. When `s` is not live, share() gives null.
  MIVOstringStruct* result = h.strings.share(s, object != nullptr ? object->code : kNoEncoding);
  h.record(HostEvent::kCall, "DefineEncoding(" + h.strings.name(s) + ", " + encoding_name(encoding) +
                                 ") = " + h.strings.name(result));
  return result;
}

void* load_global_method(const char* first, const char* declaration) {
  Host& h = host();
  const std::string text = declaration != nullptr ? declaration : "";
  // Logged before the match, so a request that gets no answer also leaves a trace.
  h.record(HostEvent::kCall,
           std::string("MIVOLoadGlobalMethod(") + (first ? "non-null" : "null") + ", \"" + text + "\")");
  // The comparison is exact: different spacing or letter case in the declaration gives null, as
  // does listing kDefineEncodingKey among the missing keys.
  if (text == kDefineEncodingDeclaration && !h.settings.missing_keys.count(kDefineEncodingKey))
    return guarded<&define_encoding>();
  return nullptr;
}

// Answers null once the host is gone; the plug-in stays mapped after that and may still hold this
// pointer.
void* resolver(const char* key) { return g_current != nullptr ? g_current->resolve(key) : nullptr; }

const std::map<std::string, void*>& own_routines() {
  static const std::map<std::string, void*> routines = {
      {"RegisterPluginVersion", guarded<&report_version>()},
      {"MIVOGetKJVersion", guarded<&kj_version>()},
      {"MIVOinRuntime", guarded<&in_runtime>()},
      {"PluginRegisterMethod", guarded<&register_method>()},
      {"MIVOBuildString", guarded<&build_string>()},
      {"MIVOLockString", guarded<&lock_string>()},
      {"MIVOUnlockString", guarded<&unlock_string>()},
      {"MIVOSetStringEncoding", guarded<&set_string_encoding>()},
      {"MIVOLoadGlobalMethod", guarded<&load_global_method>()},
  };
  return routines;
}

}  // namespace

// Reads the name before the first '(' and the parameters up to the first ')'. "F(data As String,
// lineWrap As Integer = 76) As String" gives name "F", extra kInteger, extra_name "lineWrap" and
// extra_default "76". Without a comma the extra stays kNone; an extra of another type makes the
// whole declaration unreadable.
std::optional<MethodShape> parse_declaration(std::string_view declaration) {
  const size_t open = declaration.find('(');
  const size_t close = declaration.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  MethodShape shape;
  shape.name = std::string(declaration.substr(0, open));
  const std::string_view params = declaration.substr(open + 1, close - open - 1);
  const size_t comma = params.find(',');
  if (comma == std::string_view::npos) return shape;
  // "lineWrap As Integer = 76" or "encoding as TextEncoding = nil"
  std::istringstream extra{std::string(params.substr(comma + 1))};
  std::string as, type, equals;
  // Splits on white space, so the '=' needs a space on each side. When the default is absent, the
  // last two strings stay empty and the declaration is still accepted.
  extra >> shape.extra_name >> as >> type >> equals >> shape.extra_default;
  if (type == "Integer") {
    shape.extra = MethodShape::Extra::kInteger;
  } else if (type == "TextEncoding") {
    shape.extra = MethodShape::Extra::kEncoding;
  } else {
    return std::nullopt;
  }
  return shape;
}

Host::Host(HostSettings initial) : settings(std::move(initial)) {
  if (g_current != nullptr) {
    std::fprintf(stderr, "standin: only one host may be current at a time\n");
    std::abort();
  }
  g_current = this;
}

Host::~Host() {
  // RTLD_NODELETE in load() means this drops the handle but leaves the code mapped. On Linux the
  // mapping also outlives the removal of the private copy's file below.
  if (handle_ != nullptr) dlclose(handle_);
  if (!private_dir_.empty()) std::filesystem::remove_all(private_dir_);
  g_current = nullptr;
}

Host* Host::current() { return g_current; }

bool Host::load(const std::string& path, std::string* error, bool private_copy) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = "no plug-in file at " + path;
    return false;
  }
  // A name without a slash would send the loader searching the library path instead of opening
  // the file that was checked.
  std::string to_open = std::filesystem::absolute(path, ec).string();
  if (private_copy) {
    char dir[] = "/tmp/quorvane-standin-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      *error = "cannot make a folder for a private copy of " + path;
      return false;
    }
    // Remembered before the copy is tried, so the destructor removes the folder even if copying
    // fails.
    private_dir_ = dir;
    to_open = private_dir_ + "/" + std::filesystem::path(path).filename().string();
    if (!std::filesystem::copy_file(path, to_open, ec)) {
      *error = "cannot copy " + path + ": " + ec.message();
      return false;
    }
  }
  // Kept mapped after the host is gone, so that a sanitizer's report at exit (a leak, say) can
  // still tell the plug-in's frames from others.
  handle_ = dlopen(to_open.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    // Read once and kept, because dlerror() clears the error it returns and a second call would
    // give null.
    const char* reason = dlerror();
    *error = path + " is not a loadable 32-bit plug-in: " + (reason ? reason : "unknown reason");
    return false;
  }
  return true;
}

bool Host::enter(std::string* error) {
  auto entry = reinterpret_cast<void (*)(MIVOResolver)>(symbol("MIVOPluginMain"));
  if (entry == nullptr) {
    *error = "the plug-in has no MIVOPluginMain";
    return false;
  }
  // The entry point takes one argument; the zero fills the second word that call_misaligned
  // passes. Casting pointers to uint32_t requires a 32-bit build.
  call_misaligned(reinterpret_cast<void*>(entry), reinterpret_cast<uint32_t>(guarded<&resolver>()), 0,
                  settings.stack_misalignment);
  return true;
}

void* Host::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

// Compares names with case and returns the first match in registration order, parsing the
// declarations afresh on each search.
const MIVOmethodDefinition* Host::registered_method(std::string_view name) const {
  for (const MIVOmethodDefinition* method : registered) {
    auto shape = parse_declaration(method->declaration);
    if (shape && shape->name == name) return method;
  }
  return nullptr;
}

// The order sets the precedence: a missing key beats a routine in extra_routines, which beats the
// host's own. An extra MIVOGetKJVersion is therefore answered even when settings.version is empty.
void* Host::resolve(const char* key) {
  record(HostEvent::kLookup, key);
  if (settings.missing_keys.count(key)) return nullptr;
  if (auto it = extra_routines.find(key); it != extra_routines.end()) return it->second;
  if (std::string_view(key) == "MIVOGetKJVersion" && !settings.version) return nullptr;
  const auto& own = own_routines();
  auto it = own.find(key);
  return it != own.end() ? it->second : nullptr;
}

void Host::record(HostEvent::Kind kind, std::string text) {
  const std::lock_guard<std::mutex> lock(events_mutex_);
  events.push_back({kind, std::move(text)});
  // Runs with events_mutex_ held, which keeps the reference to the new event valid. The callback
  // must not call record(), resolve(), lookups(), call_names() or clear_events(), since the mutex
  // is not recursive.
  if (on_event) on_event(events.back());
}

void Host::clear_events() {
  const std::lock_guard<std::mutex> lock(events_mutex_);
  events.clear();
}

std::vector<std::string> Host::lookups() const {
  const std::lock_guard<std::mutex> lock(events_mutex_);
  std::vector<std::string> out;
  for (const auto& event : events)
    if (event.kind == HostEvent::kLookup) out.push_back(event.text);
  return out;
}

std::vector<std::string> Host::call_names() const {
  const std::lock_guard<std::mutex> lock(events_mutex_);
  std::vector<std::string> out;
  // Cuts each entry at its first '(': "MIVOLockString(s1)" becomes "MIVOLockString".
  for (const auto& event : events)
    if (event.kind == HostEvent::kCall) out.push_back(event.text.substr(0, event.text.find('(')));
  return out;
}

Host::Call Host::call(const MIVOmethodDefinition& method, MIVOstringStruct* data, MethodArgument argument) {
  Call call;
  const auto shape = parse_declaration(method.declaration);
  if (!shape) {
    call.faults.push_back("method with an unreadable declaration");
    return call;
  }
  // The state before the call is taken first, so strings and references the caller already held
  // are not blamed on the method.
  const auto live_before = strings.live();
  const int data_references = strings.references(data);
  // A fingerprint rather than a copy, so that a call on a large input takes no second input's memory.
  const auto fingerprint = [this](const MIVOstringStruct* s) {
    return std::hash<std::string_view>()(strings.text(s));
  };
  const size_t data_fingerprint = fingerprint(data);
  const size_t events_before = events.size();
  ran_out_of_memory = false;

  uint32_t extra = 0;
  if (shape->extra == MethodShape::Extra::kInteger) extra = static_cast<uint32_t>(argument.integer);
  if (shape->extra == MethodShape::Extra::kEncoding) extra = reinterpret_cast<uint32_t>(argument.encoding);
  // One-argument routines ignore the second word; the caller pops it.
  call.result = reinterpret_cast<MIVOstringStruct*>(
      call_misaligned(method.routine, reinterpret_cast<uint32_t>(data), extra, settings.stack_misalignment));

  // Looks only at events added by this call. Builds that returned null for a negative length count
  // too; DefineEncoding results do not.
  for (size_t i = events_before; i < events.size(); ++i)
    if (events[i].kind == HostEvent::kCall && events[i].text.rfind("MIVOBuildString(", 0) == 0)
      ++call.strings_built;

  call.ran_out_of_memory = ran_out_of_memory;
  // Takes the faults out of the store as well, so the next call's audit does not report them
  // again.
  call.faults = strings.take_faults();
  if (data != nullptr) {
    if (strings.references(data) != data_references)
      call.faults.push_back("input holds " + std::to_string(strings.references(data)) + " references, not " +
                            std::to_string(data_references));
    if (fingerprint(data) != data_fingerprint) call.faults.push_back("input bytes changed");
  }
  if (call.result != nullptr) {
    if (!strings.is_live(call.result)) {
      call.faults.push_back("result is not a live string");
    } else if (strings.references(call.result) != 1) {
      call.faults.push_back("result holds " + std::to_string(strings.references(call.result)) +
                            " references");
    }
    // Catches a method that returns its input or another existing string without building one.
    if (call.strings_built != 1)
      call.faults.push_back("result came with " + std::to_string(call.strings_built) + " strings built");
  }
  if (call.strings_built > 1) call.faults.push_back(std::to_string(call.strings_built) + " strings built");
  // What is alive now, was not alive before and is not the result was created by the call and
  // never released.
  for (const MIVOstringStruct* s : strings.live()) {
    if (s != call.result && std::find(live_before.begin(), live_before.end(), s) == live_before.end())
      call.faults.push_back("intermediate string " + strings.name(s) + " left alive");
  }
  return call;
}

}  // namespace standin
