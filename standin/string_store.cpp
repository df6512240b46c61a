/*
 * Keeps strings as heap entries keyed by the address of the record handed out, each with a
 * reference count and a buffer that several entries may share. create() and adopt() lay out the
 * buffer, add() registers it, and unlock() drops the entry when its count reaches zero. Misuse and
 * damage are collected in faults_ as text until take_faults() hands them over. The public methods
 * take the mutex, while find(), add() and check_guards() expect it to be held already, as it is
 * not recursive.
 */
#include "standin/string_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace standin {

MIVOstringStruct* StringStore::create(const void* data, size_t length, uint32_t encoding) {
  // For a length of 3 this is 1 + 3 + 17 = 21 bytes: length byte at 0, text at 1 to 3, terminator
  // at 4, guard at 5 to 20.
  auto* block = static_cast<unsigned char*>(std::malloc(kBeforeText + length + kAfterText));
  if (block == nullptr) throw std::bad_alloc();
  if (data != nullptr) {
    std::memcpy(block + kBeforeText, data, length);
  } else {
    std::memset(block + kBeforeText, kPoison, length);
  }
  return adopt(block, length, encoding);
}

MIVOstringStruct* StringStore::adopt(unsigned char* block, size_t length, uint32_t encoding) {
  // Length byte, text, terminator, guard.
  block[0] = static_cast<unsigned char>(std::min<size_t>(length, 255));
  block[1 + length] = 0;
  std::memset(block + 2 + length, kGuardByte, kGuardSize);
  // From here the block is owned. If allocating the shared count or the entry throws, the deleter
  // frees it.
  std::shared_ptr<unsigned char[]> buffer(block, [](unsigned char* p) { std::free(p); });
  const std::lock_guard<std::mutex> lock(mutex_);
  return add(std::move(buffer), length, encoding);
}

MIVOstringStruct* StringStore::share(const MIVOstringStruct* s, uint32_t encoding) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = find(s);
  // Copying the shared pointer keeps the text alive until the last string using it is gone,
  // whichever is unlocked first.
  return entry != nullptr ? add(entry->buffer, entry->length, encoding) : nullptr;
}

// With the mutex held.
MIVOstringStruct* StringStore::add(std::shared_ptr<unsigned char[]> buffer, size_t length,
                                   uint32_t encoding) {
  auto entry = std::make_unique<Entry>();
  // Must come before `buffer` is moved into the entry below, which would leave get() returning
  // null.
  entry->record = {0x51565354, buffer.get(), 0, static_cast<uint32_t>(length)};
  entry->length = length;
  entry->references = 1;
  entry->encoding = encoding;
  entry->serial = next_serial_++;
  entry->buffer = std::move(buffer);
  // Taken before the entry is moved into the map. The entry itself stays where it is on the heap,
  // so this address remains valid until the string is erased.
  MIVOstringStruct* record = &entry->record;
  live_[record] = std::move(entry);
  return record;
}

// Compares the address without reading through it, so null and pointers to freed strings can be
// looked up.
StringStore::Entry* StringStore::find(const MIVOstringStruct* s) const {
  auto it = live_.find(s);
  return it == live_.end() ? nullptr : it->second.get();
}

void StringStore::lock(MIVOstringStruct* s) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Entry* entry = find(s)) {
    ++entry->references;
  } else {
    faults_.push_back("lock of a string that is not live");
  }
}

void StringStore::unlock(MIVOstringStruct* s) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = find(s);
  if (entry == nullptr) {
    faults_.push_back("unlock of a string that is not live");
    return;
  }
  if (--entry->references == 0) {
    // Only the string being freed: others may be in the middle of being written on other threads,
    // and are checked when the call's audit takes the faults.
    check_guards(*entry, faults_);
    live_.erase(s);
  }
}

void StringStore::set_encoding(MIVOstringStruct* s, uint32_t encoding) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Entry* entry = find(s)) {
    entry->encoding = encoding;
  } else {
    faults_.push_back("encoding set on a string that is not live");
  }
}

bool StringStore::is_live(const MIVOstringStruct* s) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return find(s) != nullptr;
}

int StringStore::references(const MIVOstringStruct* s) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = find(s);
  return entry != nullptr ? entry->references : 0;
}

uint32_t StringStore::encoding(const MIVOstringStruct* s) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = find(s);
  return entry != nullptr ? entry->encoding : kNoEncoding;
}

// Takes no lock itself, because text() does and locking twice would deadlock.
std::string StringStore::bytes(const MIVOstringStruct* s) const { return std::string(text(s)); }

std::string_view StringStore::text(const MIVOstringStruct* s) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = find(s);
  if (entry == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(entry->buffer.get() + kBeforeText), entry->length);
}

std::vector<const MIVOstringStruct*> StringStore::live() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<const MIVOstringStruct*> out;
  for (const auto& [record, entry] : live_) out.push_back(record);
  return out;
}

std::string StringStore::name(const MIVOstringStruct* s) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (s == nullptr) return "null";
  const Entry* entry = find(s);
  return entry != nullptr ? "s" + std::to_string(entry->serial) : "(not live)";
}

void StringStore::check_guards(std::vector<std::string>& out) const {
  for (const auto& [record, entry] : live_) check_guards(*entry, out);
}

void StringStore::check_guards(const Entry& entry, std::vector<std::string>& out) const {
  const unsigned char* buffer = entry.buffer.get();
  const size_t length = entry.length;
  const std::string who = "s" + std::to_string(entry.serial);
  // Compares against the entry's own copies, which lie outside the record the plug-in sees, so a
  // changed length cannot mislead the checks that follow.
  if (entry.record.buffer != buffer || entry.record.length != length)
    out.push_back(who + ": record words changed");
  if (buffer[0] != std::min<size_t>(length, 255)) out.push_back(who + ": length byte overwritten");
  if (buffer[1 + length] != 0) out.push_back(who + ": terminator overwritten");
  for (size_t i = 0; i < kGuardSize; ++i) {
    if (buffer[2 + length + i] != kGuardByte) {
      out.push_back(who + ": guard byte " + std::to_string(i) + " after the terminator overwritten");
      // One report per string is enough; an overrun would otherwise add up to 16.
      break;
    }
  }
}

std::vector<std::string> StringStore::take_faults() {
  const std::lock_guard<std::mutex> lock(mutex_);
  check_guards(faults_);
  std::vector<std::string> out;
  out.swap(faults_);
  // Sorting brings equal messages together for unique() to merge, and gives the list an order that
  // does not depend on record addresses.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace standin
