// A host for timing: its routines cost a few nanoseconds, so that a method row shows what the
// plug-in itself costs per call. It keeps no event log and audits nothing (the audited stand-in in
// standin/ checks the same calls' results before timing starts), and it hands out strings from a
// pool whose buffers were written once, so that no call pays for an allocation or a fresh page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_types.h"

namespace bench {

// Every registered routine is cdecl: a one-argument routine ignores the second word, which the
// caller pops.
using MethodRoutine = MIVOstringStruct* (*)(MIVOstringStruct* data, uint32_t argument);

class LeanHost {
 public:
  // The one lean host of the process, with its own copy of the plug-in loaded and entered; exits
  // with a message if the plug-in cannot be loaded.
  static LeanHost& instance();

  // A host string holding a copy of the bytes, with one reference; release() gives it back.
  MIVOstringStruct* make_string(const uint8_t* bytes, size_t n);
  void release(MIVOstringStruct* s);
  static std::string bytes(const MIVOstringStruct* s);

  // The registered method's routine; exits with a message if there is no such method.
  MethodRoutine routine(const char* method);

  // What a plug-in that did no transform at all would cost: the host calls of a method with a
  // result of `size` bytes (lock, build, unlock, then tag as ASCII or hand to DefineEncoding and
  // release the raw string) and one copy of the ready result bytes into the built string. Returns
  // the result, as a method does.
  MIVOstringStruct* floor_call(MIVOstringStruct* data, const uint8_t* result, size_t size,
                               bool define_encoding);

 private:
  LeanHost();
  ~LeanHost();

  struct PooledString {
    MIVOstringStruct record;  // first, so the record's address is the entry's
    int references = 0;
    size_t capacity = 0;  // text bytes the buffer has room for
    std::unique_ptr<unsigned char[]> buffer;
  };

  std::vector<std::unique_ptr<PooledString>> strings_;
  std::vector<PooledString*> free_;  // a stack: the string just released is the next one built
  std::vector<const MIVOmethodDefinition*> registered_;
  std::string private_dir_;

  // The host's routines behind the keys the plug-in asks for.
  static void* resolve(const char* key);
  static MIVOstringStruct* build_string(const char* data, int length);
  static void lock_string(MIVOstringStruct* s);
  static void unlock_string(MIVOstringStruct* s);
  static void set_string_encoding(MIVOstringStruct* s, unsigned long encoding);
  static MIVOstringStruct* define_encoding(MIVOstringStruct* s, void* encoding);
  static void* load_global_method(const char* first, const char* declaration);
  static void register_method(MIVOmethodDefinition* method);

  // The same routines as a plug-in reaches them: through addresses the resolver answered.
  MIVOstringStruct* (*build_)(const char*, int);
  void (*lock_)(MIVOstringStruct*);
  void (*unlock_)(MIVOstringStruct*);
  void (*set_encoding_)(MIVOstringStruct*, unsigned long);
  MIVOstringStruct* (*define_encoding_)(MIVOstringStruct*, void*);
};

}  // namespace bench
