// The stand-in host's strings: reference-counted records laid out as the host lays them out, with
// guard bytes after the terminator and an audit of everything the plug-in may have done wrong.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace standin {

// Encoding tag of a string the host knows no encoding for.
inline constexpr uint32_t kNoEncoding = 0;

// Safe to use from several threads at once, as a host's string routines are.
class StringStore {
 public:
  // A new string holding one reference. Without data its text is filled with a poison byte, so
  // that bytes a writer skipped stand out.
  MIVOstringStruct* create(const void* data, size_t length, uint32_t encoding);
  void lock(MIVOstringStruct* s);
  void unlock(MIVOstringStruct* s);
  void set_encoding(MIVOstringStruct* s, uint32_t encoding);

  bool is_live(const MIVOstringStruct* s) const;
  int references(const MIVOstringStruct* s) const;
  uint32_t encoding(const MIVOstringStruct* s) const;
  std::string bytes(const MIVOstringStruct* s) const;
  std::vector<const MIVOstringStruct*> live() const;
  // A short printable name for traces: s1, s2, ... in order of creation.
  std::string name(const MIVOstringStruct* s) const;

  // Damaged length bytes, terminators or guards of live strings, and locks or unlocks of strings
  // that are not live, found since the last call.
  std::vector<std::string> take_faults();

  static constexpr uint8_t kPoison = 0xCD;
  static constexpr uint8_t kGuardByte = 0xA5;
  static constexpr size_t kGuardSize = 16;

 private:
  struct Entry {
    MIVOstringStruct record;  // first, so the record's address is the entry's
    size_t length;
    int references;
    uint32_t encoding;
    unsigned serial;
    std::unique_ptr<unsigned char[]> buffer;
  };
  Entry* find(const MIVOstringStruct* s) const;
  void check_guards(std::vector<std::string>& out) const;
  void check_guards(const Entry& entry, std::vector<std::string>& out) const;

  mutable std::mutex mutex_;  // guards everything below
  std::map<const MIVOstringStruct*, std::unique_ptr<Entry>> live_;
  std::vector<std::string> faults_;
  unsigned next_serial_ = 1;
};

}  // namespace standin
