// Checks the fuzz targets share. A broken invariant traps, so libFuzzer stops and keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/short_writer.h"
#include "codecs/x86/cpu.h"
#include "reference/exact_output.h"
#include "reference/walks.h"

namespace fuzz_checks {

inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

using reference::Bytes;

// Counts, then writes through the exact-output harness: a read past the input's end faults, and
// a byte written outside the counted output or left unwritten inside it traps.
template <class Count, class Write>
Bytes run(Count count, Write write, const uint8_t* data, size_t n) {
  reference::Outcome outcome = reference::run_exact(count, write, data, n);
  require(outcome.fault.empty());
  return std::move(outcome.bytes);
}

// For codecs whose count and write take the input alone.
template <class Count, class Write>
Bytes run(Count count, Write write, const Bytes& in) {
  return run(count, write, in.data(), in.size());
}

// A short input's one-pass writer gives `expected` within its room, touching nothing past it.
inline void require_short_writer(const codecs::ShortWriter& writer, const uint8_t* data, size_t n,
                                 const Bytes& expected) {
  if (n >= writer.below) return;
  const reference::Outcome outcome = reference::run_short(writer.write, data, n, writer.room);
  require(outcome.fault.empty() && outcome.bytes == expected);
}

// Every kernel level this CPU runs, scalar first: each must give the bytes the dispatched codec
// gives, whatever the input's size.
inline std::vector<codecs::x86::SimdLevel> kernel_levels() {
  std::vector<codecs::x86::SimdLevel> levels;
  for (int level = 0; level <= static_cast<int>(codecs::x86::detected_level()); ++level)
    levels.push_back(static_cast<codecs::x86::SimdLevel>(level));
  return levels;
}

// The lines of `text` between CR LF pairs; the last one is what follows the last pair.
inline std::vector<size_t> line_lengths(const Bytes& text) {
  std::vector<size_t> lengths;
  size_t start = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      lengths.push_back(i - start);
      start = i + 2;
      ++i;
    }
  }
  lengths.push_back(text.size() - start);
  return lengths;
}

}  // namespace fuzz_checks
