// Checks the fuzz targets share. A broken invariant traps, so libFuzzer stops and keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/x86/cpu.h"

namespace fuzz_checks {

inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

using Bytes = std::vector<uint8_t>;

// Counts, then writes into a block of exactly the counted size plus a guard, twice over different
// fill bytes: a byte written past the count shows in the guard (or to AddressSanitizer past it), a
// byte below the count left unwritten shows as a difference between the two runs. The input is
// copied into a heap block of exactly its size, so a read past its end is a sanitizer finding.
template <class Count, class Write>
Bytes run(Count count, Write write, const uint8_t* data, size_t n) {
  constexpr size_t kGuardSize = 16;
  const auto in = std::make_unique<uint8_t[]>(n);  // never null, even for n == 0
  if (n != 0) std::memcpy(in.get(), data, n);  // an empty input may come as a null pointer
  const uint64_t size = count(in.get(), n);
  require(size <= SIZE_MAX - kGuardSize);
  Bytes written[2];
  const uint8_t fills[2] = {0x00, 0xFF};
  for (int k = 0; k < 2; ++k) {
    Bytes out(size + kGuardSize, fills[k]);
    write(in.get(), n, out.data());
    for (size_t g = size; g < out.size(); ++g) require(out[g] == fills[k]);
    out.resize(size);
    written[k] = std::move(out);
  }
  require(written[0] == written[1]);
  return written[0];
}

// For codecs whose count and write take the input alone.
template <class Count, class Write>
Bytes run(Count count, Write write, const Bytes& in) {
  return run(count, write, in.data(), in.size());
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
