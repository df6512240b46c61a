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
  // that bytes a writer skipped stand out. Throws std::bad_alloc when there is no memory for it.
  MIVOstringStruct* create(const void* data, size_t length, uint32_t encoding);
  // A new string holding one reference that takes over `block`, from malloc, of at least
  // kBeforeText + length + kAfterText bytes whose text is already written from block + kBeforeText:
  // for a caller that reads a text of unknown length straight into the string it will be. Frees
  // the block if it throws std::bad_alloc.
  MIVOstringStruct* adopt(unsigned char* block, size_t length, uint32_t encoding);
  // A new string holding one reference with the text of the live string `s`, sharing its buffer:
  // a string's text is not written once it has been handed on.
  MIVOstringStruct* share(const MIVOstringStruct* s, uint32_t encoding);
  void lock(MIVOstringStruct* s);
  void unlock(MIVOstringStruct* s);
  void set_encoding(MIVOstringStruct* s, uint32_t encoding);

  bool is_live(const MIVOstringStruct* s) const;
  int references(const MIVOstringStruct* s) const;
  uint32_t encoding(const MIVOstringStruct* s) const;
  std::string bytes(const MIVOstringStruct* s) const;
  // The text of a live string without a copy, valid while it stays live; empty for one that is not.
  std::string_view text(const MIVOstringStruct* s) const;
  std::vector<const MIVOstringStruct*> live() const;
  // A short printable name for traces: s1, s2, ... in order of creation.
  std::string name(const MIVOstringStruct* s) const;

  // Damaged length bytes, terminators or guards of live strings, and locks or unlocks of strings
  // that are not live, found since the last call.
  std::vector<std::string> take_faults();

  static constexpr uint8_t kPoison = 0xCD;
  static constexpr uint8_t kGuardByte = 0xA5;
  static constexpr size_t kGuardSize = 16;
  // A string's buffer beyond its text: the length byte before it, the terminator and guard after.
  static constexpr size_t kBeforeText = 1;
  static constexpr size_t kAfterText = 1 + kGuardSize;

 private:
  struct Entry {
    MIVOstringStruct record;  // first, so the record's address is the entry's
    size_t length;
    int references;
    uint32_t encoding;
    unsigned serial;
    std::shared_ptr<unsigned char[]> buffer;  // from malloc; shared by share()
  };
  Entry* find(const MIVOstringStruct* s) const;
  MIVOstringStruct* add(std::shared_ptr<unsigned char[]> buffer, size_t length, uint32_t encoding);
  void check_guards(std::vector<std::string>& out) const;
  void check_guards(const Entry& entry, std::vector<std::string>& out) const;

  mutable std::mutex mutex_;  // guards everything below
  std::map<const MIVOstringStruct*, std::unique_ptr<Entry>> live_;
  std::vector<std::string> faults_;
  unsigned next_serial_ = 1;
};

}  // namespace standin
