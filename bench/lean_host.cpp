/*
 * Loads a private copy of the plug-in, answers its lookups with cheap routines and lets the
 * benchmarks call its registered methods directly. The constructor hands resolve() to the
 * plug-in's entry point, and register_method collects the definitions that routine() later
 * searches. Strings circulate through a pool: build_string takes an entry from the free stack or
 * makes one, lock and unlock count references, and the last unlock puts the entry back. The
 * callbacks are static and share their state through g_host without any locking, so calls have to
 * come from one thread at a time.
 */
#include "bench/lean_host.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "standin/host.h"

namespace bench {
namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "lean host: %s\n", message.c_str());
  std::exit(1);
}

// The resolver has no context word; there is one lean host per process.
LeanHost* g_host = nullptr;

constexpr double kHostVersion = 2008.05;

void report_version(int) {}
double host_version() { return kHostVersion; }
uint32_t in_runtime() { return 0; }

}  // namespace

LeanHost& LeanHost::instance() {
  static LeanHost lean_host;
  return lean_host;
}

LeanHost::LeanHost() {
  // Set before the plug-in is entered, because register_method and build_string reach the host
  // through it. They could not call instance() during this constructor, as its static object is
  // still being initialised.
  g_host = this;
  // A copy of its own, so that the plug-in's routine slots hold this host's answers even when the
  // audited stand-in has loaded the same file in this process.
  char dir[] = "/tmp/quorvane-lean-host-XXXXXX";
  // mkdtemp writes the final name over the X characters, which is why the path is a writable
  // array.
  if (mkdtemp(dir) == nullptr) fail("cannot make a folder for the plug-in's copy");
  private_dir_ = dir;
  const std::string copy =
      private_dir_ + "/" + std::filesystem::path(QUORVANE_PLUGIN_PATH).filename().string();
  std::error_code ec;
  if (!std::filesystem::copy_file(QUORVANE_PLUGIN_PATH, copy, ec))
    fail("cannot copy the plug-in: " + ec.message());
  // RTLD_NOW binds every symbol here, so a missing one fails at load and no lazy binding lands in
  // a timed call. The handle is never closed, since registered_ keeps pointers to the plug-in's
  // definitions.
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) fail(dlerror());
  auto entry = reinterpret_cast<void (*)(MIVOResolver)>(dlsym(handle, "MIVOPluginMain"));
  if (entry == nullptr) fail("the plug-in has no MIVOPluginMain");
  entry(&resolve);
  build_ = reinterpret_cast<decltype(build_)>(resolve("MIVOBuildString"));
  lock_ = reinterpret_cast<decltype(lock_)>(resolve("MIVOLockString"));
  unlock_ = reinterpret_cast<decltype(unlock_)>(resolve("MIVOUnlockString"));
  set_encoding_ = reinterpret_cast<decltype(set_encoding_)>(resolve("MIVOSetStringEncoding"));
  // Looked up by declaration text, not by key, so the text must equal the constant that
  // load_global_method compares with.
  define_encoding_ = reinterpret_cast<decltype(define_encoding_)>(
      load_global_method(nullptr, standin::kDefineEncodingDeclaration));
}

LeanHost::~LeanHost() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor needs. Removing the
  // file does not disturb the library already mapped from it.
  std::filesystem::remove_all(private_dir_, ec);
}

void* LeanHost::resolve(const char* key) {
  const std::string_view name = key;
  if (name == "RegisterPluginVersion") return reinterpret_cast<void*>(&report_version);
  if (name == "MIVOGetKJVersion") return reinterpret_cast<void*>(&host_version);
  if (name == "MIVOinRuntime") return reinterpret_cast<void*>(&in_runtime);
  if (name == "PluginRegisterMethod") return reinterpret_cast<void*>(&register_method);
  if (name == "MIVOBuildString") return reinterpret_cast<void*>(&build_string);
  if (name == "MIVOLockString") return reinterpret_cast<void*>(&lock_string);
  if (name == "MIVOUnlockString") return reinterpret_cast<void*>(&unlock_string);
  if (name == "MIVOSetStringEncoding") return reinterpret_cast<void*>(&set_string_encoding);
  if (name == "MIVOLoadGlobalMethod") return reinterpret_cast<void*>(&load_global_method);
  // An unknown key gets a null address, leaving the caller to cope without that routine.
  return nullptr;
}

// Keeps the pointer, not a copy, so the definition must stay in place as long as the host is used.
void LeanHost::register_method(MIVOmethodDefinition* method) { g_host->registered_.push_back(method); }

MethodRoutine LeanHost::routine(const char* method) {
  // Parses each declaration until a name matches, so callers fetch the routine once, before their
  // timing loop. If two definitions share a name, the first registered wins.
  for (const MIVOmethodDefinition* definition : registered_) {
    const auto shape = standin::parse_declaration(definition->declaration);
    if (shape && shape->name == method) return reinterpret_cast<MethodRoutine>(definition->routine);
  }
  fail(std::string("the plug-in registered no ") + method);
}

MIVOstringStruct* LeanHost::build_string(const char* data, int length) {
  if (length < 0) return nullptr;
  LeanHost& h = *g_host;
  const size_t n = static_cast<size_t>(length);
  PooledString* s;
  if (h.free_.empty()) {
    // Entries are held by pointer so that growing the vector does not move a record already handed
    // out.
    h.strings_.push_back(std::make_unique<PooledString>());
    s = h.strings_.back().get();
  } else {
    s = h.free_.back();
    h.free_.pop_back();
  }
  // The null test matters for a new entry asked for an empty string: its capacity of 0 is not less
  // than 0, yet it has no buffer.
  if (s->capacity < n || s->buffer == nullptr) {
    // The length byte, the text and the terminator; written once so its pages are present.
    s->buffer = std::make_unique<unsigned char[]>(n + 2);
    std::memset(s->buffer.get(), 0, n + 2);
    s->capacity = n;
  }
  // Rewriting the whole record also clears the encoding left by the entry's last use.
  s->record = {0, s->buffer.get(), 0, static_cast<uint32_t>(n)};
  // The length byte stops at 255, so a text of 300 bytes stores 255 here and its true length in
  // the record.
  s->buffer[0] = static_cast<unsigned char>(n < 255 ? n : 255);
  // With null data the text area is left as it is, possibly holding an earlier string's bytes, and
  // the caller fills it.
  if (data != nullptr) std::memcpy(s->buffer.get() + 1, data, n);
  s->buffer[n + 1] = 0;
  s->references = 1;
  return &s->record;
}

void LeanHost::lock_string(MIVOstringStruct* s) {
  if (s != nullptr) ++reinterpret_cast<PooledString*>(s)->references;
}

void LeanHost::unlock_string(MIVOstringStruct* s) {
  if (s == nullptr) return;
  auto* pooled = reinterpret_cast<PooledString*>(s);
  // The entry remains owned by strings_ and keeps its buffer. A string that is built, locked and
  // unlocked twice counts 1, 2, 1, 0 and becomes reusable at the 0.
  if (--pooled->references == 0) g_host->free_.push_back(pooled);
}

void LeanHost::set_string_encoding(MIVOstringStruct* s, unsigned long encoding) {
  if (s != nullptr) s->hostWord3 = static_cast<uint32_t>(encoding);
}

// The same bytes in a new string tagged with the encoding's code.
MIVOstringStruct* LeanHost::define_encoding(MIVOstringStruct* s, void* encoding) {
  if (s == nullptr) return nullptr;
  // The source keeps its own reference, so the caller still has to release it.
  MIVOstringStruct* result =
      build_string(reinterpret_cast<const char*>(s->buffer + 1), static_cast<int>(s->length));
  const auto* object = static_cast<const standin::TextEncodingObject*>(encoding);
  result->hostWord3 = object != nullptr ? object->code : standin::kNoEncoding;
  return result;
}

void* LeanHost::load_global_method(const char*, const char* declaration) {
  if (declaration != nullptr && std::string_view(declaration) == standin::kDefineEncodingDeclaration)
    return reinterpret_cast<void*>(&define_encoding);
  return nullptr;
}

MIVOstringStruct* LeanHost::make_string(const uint8_t* bytes, size_t n) {
  return build_string(reinterpret_cast<const char*>(bytes), static_cast<int>(n));
}

void LeanHost::release(MIVOstringStruct* s) { unlock_string(s); }

std::string LeanHost::bytes(const MIVOstringStruct* s) {
  // Takes the length from the record, so zero bytes inside the text are kept.
  return std::string(reinterpret_cast<const char*>(s->buffer + 1), s->length);
}

// Out of line and through the routine addresses, as a plug-in makes these calls.
[[gnu::noinline]] MIVOstringStruct* LeanHost::floor_call(MIVOstringStruct* data, const uint8_t* result,
                                                         size_t size, bool define_encoding) {
  lock_(data);
  // Built without data, then filled by the copy below, as the result's bytes are already known.
  MIVOstringStruct* built = build_(nullptr, static_cast<int>(size));
  std::memcpy(built->buffer + 1, result, size);
  unlock_(data);
  if (define_encoding) {
    // Tagging makes a second string, so this path copies the result twice, and the raw string goes
    // back to the pool.
    MIVOstringStruct* tagged = define_encoding_(built, nullptr);
    unlock_(built);
    return tagged;
  }
  set_encoding_(built, kMIVOEncodingASCII);
  return built;
}

}  // namespace bench
