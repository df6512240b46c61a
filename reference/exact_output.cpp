#include "reference/exact_output.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reference {

namespace {

// Readable pages followed by one inaccessible page.
struct PageEndArena {
  uint8_t* base = nullptr;
  size_t readable = 0;
  uint8_t* poisoned = nullptr;  // the first byte poisoned by the last copy; all after it may be
  ~PageEndArena() { release(); }
  void release() {
    if (base == nullptr) return;
    ASAN_UNPOISON_MEMORY_REGION(base, readable);
    munmap(base, readable + page_size());
  }
  static size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  void hold(size_t bytes) {
    if (bytes <= readable && base != nullptr) return;
    release();
    const size_t page = page_size();
    readable = (bytes + page - 1) / page * page;
    if (readable == 0) readable = page;
    void* mapped = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED || mprotect(static_cast<uint8_t*>(mapped) + readable, page, PROT_NONE) != 0) {
      std::perror("mapping for a page-end input");
      std::abort();
    }
    base = static_cast<uint8_t*>(mapped);
    poisoned = base + readable;
  }
};

}  // namespace

const uint8_t* page_end_copy(const uint8_t* data, size_t n, size_t gap) {
  thread_local PageEndArena arena;
  arena.hold(n + gap);
  uint8_t* start = arena.base + arena.readable - gap - n;
  uint8_t* const end = arena.base + arena.readable;
  ASAN_UNPOISON_MEMORY_REGION(arena.poisoned, static_cast<size_t>(end - arena.poisoned));
  if (n != 0) std::memcpy(start, data, n);  // an empty input may come as a null pointer
  // Under AddressSanitizer a read into the vector's width before the start, or into the gap, is a
  // finding too.
  arena.poisoned = start - arena.base > 64 ? start - 64 : arena.base;
  ASAN_POISON_MEMORY_REGION(arena.poisoned, static_cast<size_t>(start - arena.poisoned));
  ASAN_POISON_MEMORY_REGION(start + n, gap);
  return start;
}

GuardedOutput::GuardedOutput(size_t size, size_t shift, uint8_t fill, size_t reach)
    : size_(size), fill_(fill), buffer_(kGuardSize + 128 + size + kGuardSize + reach, fill) {
  const uintptr_t after_guard = reinterpret_cast<uintptr_t>(buffer_.data()) + kGuardSize;
  start_ = kGuardSize + (64 - after_guard % 64) % 64 + shift % 64;
}

Bytes GuardedOutput::written() const {
  return Bytes(buffer_.begin() + start_, buffer_.begin() + start_ + size_);
}

namespace {

// Whether p[0, n) all hold `fill`: the first does and each equals the next. The guards are
// scanned twice for every run, and a byte loop would cost more than most transforms.
bool all_fill(const uint8_t* p, size_t n, uint8_t fill) {
  return n == 0 || (p[0] == fill && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

std::string GuardedOutput::guard_fault() const {
  if (!all_fill(buffer_.data(), start_, fill_)) {
    size_t i = 0;
    while (buffer_[i] == fill_) ++i;
    return "wrote " + std::to_string(start_ - i) + " bytes before the output";
  }
  const size_t after = start_ + size_;
  if (!all_fill(buffer_.data() + after, buffer_.size() - after, fill_)) {
    size_t i = buffer_.size();
    while (buffer_[i - 1] == fill_) --i;
    return "wrote as far as " + std::to_string(i - after) + " bytes past the counted " +
           std::to_string(size_);
  }
  return {};
}

}  // namespace reference
