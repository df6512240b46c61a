// Runs a count-then-write transform the way the host glue does, with every check that its buffers
// allow: the input ends where an inaccessible page begins, so a read past its end faults; the
// output is exactly the counted size, with guards either side; and it is written twice over
// different fill bytes, so a byte written outside the output shows in a guard (whatever its value,
// in one of the two runs) and a byte of the output left unwritten shows as a difference between
// the two runs.
// Shared by the codec tests, the kernel tests and the fuzz targets; it reports a broken rule as
// text and leaves failing to its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

using Bytes = std::vector<uint8_t>;

// Copies in[0, n) to end `gap` bytes before an inaccessible page and returns the copy, which
// stays until the next call on this thread. A gap moves the start through the alignments a length
// alone would not give. The mapping is kept for the next call, so that a run costs no system call.
const uint8_t* page_end_copy(const uint8_t* data, size_t n, size_t gap = 0);

// An output of exactly `size` bytes starting `shift` bytes past a 64-byte boundary, every byte
// around and inside it set to `fill`. The guards either side are wider than any vector store, and
// the one after also holds `reach` more bytes, so that a write as far as a miscount can carry it
// lands in the guard rather than in other memory.
class GuardedOutput {
 public:
  static constexpr size_t kGuardSize = 64;
  GuardedOutput(size_t size, size_t shift, uint8_t fill, size_t reach = 0);
  uint8_t* data() { return buffer_.data() + start_; }
  Bytes written() const;
  // Empty while nothing outside the output differs from the fill; otherwise where it does.
  std::string guard_fault() const;

 private:
  size_t size_;
  size_t start_;
  uint8_t fill_;
  Bytes buffer_;
};

struct Placement {
  size_t input_gap = 0;     // bytes between the input's end and the inaccessible page
  size_t output_shift = 0;  // the output's start past a 64-byte boundary
};

struct Outcome {
  Bytes bytes;
  // Empty when the transform kept to its buffers and wrote every counted byte.
  std::string fault;
};

// Has `write(out)` fill a GuardedOutput of `size` bytes twice, over different fills, and reports
// what it finds; `write` gives how many of the bytes are the result, the rest being room it may
// use. `reach` is how far past the output a miscount could carry a write.
template <class Write>
Outcome write_guarded(size_t size, size_t reach, size_t output_shift, Write write) {
  Outcome outcome;
  Bytes written[2];
  const uint8_t fills[2] = {0x00, 0xFF};
  for (int k = 0; k < 2; ++k) {
    GuardedOutput out(size, output_shift, fills[k], reach);
    const size_t length = write(out.data());
    outcome.fault = out.guard_fault();
    if (outcome.fault.empty() && length > size)
      outcome.fault = "gave " + std::to_string(length) + " bytes in " + std::to_string(size);
    if (!outcome.fault.empty()) return outcome;
    written[k] = out.written();
    written[k].resize(length);
  }
  if (written[0].size() != written[1].size()) {
    outcome.fault =
        "gave " + std::to_string(written[0].size()) + " bytes, then " + std::to_string(written[1].size());
  } else if (written[0] != written[1]) {
    size_t i = 0;
    while (written[0][i] == written[1][i]) ++i;
    outcome.fault =
        "left byte " + std::to_string(i) + " of " + std::to_string(written[0].size()) + " unwritten";
  }
  outcome.bytes = std::move(written[0]);
  return outcome;
}

// Counts in[0, n) with `count`, then writes it with `write(in, n, out)` twice, each time into an
// exact-size GuardedOutput.
template <class Count, class Write>
Outcome run_exact(Count count, Write write, const uint8_t* data, size_t n, Placement placement = {}) {
  const uint8_t* in = page_end_copy(data, n, placement.input_gap);
  const uint64_t size = count(in, n);
  // More than any transform makes of its input: a broken count, not a buffer to allocate.
  if (size > 4 * static_cast<uint64_t>(n) + 64)
    return {{}, "counted " + std::to_string(size) + " bytes for " + std::to_string(n)};
  // No transform writes more than 4 bytes per input byte.
  return write_guarded(static_cast<size_t>(size), 4 * n, placement.output_shift, [&](uint8_t* out) {
    write(in, n, out);
    return static_cast<size_t>(size);
  });
}

// Runs a writer that does not count first, `write_short(in, n, out)` giving how many bytes it
// wrote, with the same checks, into outputs of `room` bytes, which it may use past its result.
template <class WriteShort>
Outcome run_short(WriteShort write_short, const uint8_t* data, size_t n, size_t room) {
  const uint8_t* in = page_end_copy(data, n);
  return write_guarded(room, 4 * n, 0, [&](uint8_t* out) { return write_short(in, n, out); });
}

}  // namespace reference
