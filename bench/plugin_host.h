// The built plug-in in the stand-in host, with its methods called as the host calls them, and the
// host's own share of such a call (strings built, tagged, handed to DefineEncoding, released)
// done without the plug-in, so that end-to-end rows can be read apart from the host's costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_types.h"
#include "standin/host.h"

namespace bench {

// A registered method, looked up once.
struct Method {
  const MIVOmethodDefinition* definition;
  // Every routine is cdecl: a one-argument routine ignores the second word, which the caller pops.
  MIVOstringStruct* (*routine)(MIVOstringStruct* data, uint32_t argument);
  // Decoders hand their result to the host's DefineEncoding; encoders tag it ASCII.
  bool ends_in_define_encoding;
};

class PluginHost {
 public:
  // The one host of the process, with the plug-in loaded and entered; exits with a message if the
  // plug-in cannot be loaded.
  static PluginHost& instance();

  // A host string holding a copy of the bytes, with one reference; release() gives it back.
  MIVOstringStruct* make_string(const uint8_t* bytes, size_t n);
  void release(MIVOstringStruct* s);

  // The method's routine called straight, without the stand-in's audit, and its result released,
  // as host code does with a value it has used. `argument` is the second word (a line width or a
  // nil encoding) for methods that take one.
  void call_and_release(const Method& method, MIVOstringStruct* data, uint32_t argument);
  // The host calls of the same method for a result of result_size bytes, and nothing else.
  void host_share_of_call(const Method& method, MIVOstringStruct* data, size_t result_size);

  // The method's result through the audited call, or the faults the audit found.
  std::string audited_result(const Method& method, const uint8_t* bytes, size_t n, uint32_t argument,
                             bool* faultless);

  // Exits with a message if the plug-in registered no such method.
  Method method(const char* name);

 private:
  PluginHost();

  standin::Host host_;
  // The host routines behind the keys the plug-in asks for.
  MIVOstringStruct* (*build_string_)(const char*, int);
  void (*lock_string_)(MIVOstringStruct*);
  void (*unlock_string_)(MIVOstringStruct*);
  void (*set_string_encoding_)(MIVOstringStruct*, unsigned long);
  MIVOstringStruct* (*define_encoding_)(MIVOstringStruct*, void*);
};

}  // namespace bench
