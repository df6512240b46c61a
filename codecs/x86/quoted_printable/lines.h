// The output lines of the quoted-printable encoders of the AVX2 and AVX-512 levels. Only the kernel
// files include this.
#pragma once

#include <cstdint>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::lines {

namespace walk = codecs::quoted_printable::walk;

// These encoders find each output line from columns worked out once per input byte: a stretch of
// the input is classified a block at a time into the column every unit would start at if the
// stretch were one line (modulo 256, which keeps the differences within a line exact), and the
// column at which that unit stops a line. A line from unit s then ends at the first unit whose
// start, counted from s, reaches its stop column: a CR LF stops at any column, an escape from
// column 68 on, any unit once the line holds 75 characters. A line is one subtraction and a mask
// per block of units rather than a pass over its bytes.
constexpr unsigned kStretchUnits = 2048;
// A line holds at most 75 units and the CR LF after them, so 96 classified units after its start
// always hold its end.
constexpr unsigned kLineLookahead = 96;
struct StretchColumns {
  alignas(64) uint8_t start[kStretchUnits];
  alignas(64) uint8_t stop_column[kStretchUnits];  // start minus the column the unit stops at
  alignas(64) uint8_t literal[kStretchUnits];      // 0xFF where written as itself; only to write
};

struct Line {
  unsigned units;    // written before the break
  unsigned columns;  // their output
  bool hard_break;   // a CR LF ends the line and is taken with it; otherwise a soft break
};

// Index of the lowest set bit of a 96-bit mask that has one among its low 95 bits. Selected
// through masks, since which word holds it changes from line to line and GCC would branch.
QUORVANE_KERNEL_INLINE("ssse3") unsigned lowest_bit96(const uint32_t (&mask)[3]) {
  const unsigned in_word[3] = {static_cast<unsigned>(__builtin_ctz(mask[0] | 1u << 31)),
                               32 + static_cast<unsigned>(__builtin_ctz(mask[1] | 1u << 31)),
                               64 + static_cast<unsigned>(__builtin_ctz(mask[2] | 1u << 31))};
  const unsigned in_word1 = 0u - unsigned{mask[1] != 0};
  const unsigned from_word1 = (in_word[1] & in_word1) | (in_word[2] & ~in_word1);
  const unsigned in_word0 = 0u - unsigned{mask[0] != 0};
  return (in_word[0] & in_word0) | (from_word1 & ~in_word0);
}

// The line from unit `at` of the classified stretch, given bit j of `stops` set where unit at + j
// has reached its stop column.
QUORVANE_KERNEL_INLINE("ssse3")
Line line_from_stops(const StretchColumns& columns, unsigned at, const uint32_t (&stops)[3]) {
  const unsigned units = lowest_bit96(stops);
  const unsigned line_columns = static_cast<uint8_t>(columns.start[at + units] - columns.start[at]);
  const bool crlf = columns.start[at + units] == columns.stop_column[at + units];
  // A full line gets its soft break even when a CR LF follows.
  return {units, line_columns,
          (unsigned{crlf} & unsigned{line_columns < unsigned{walk::kUnitBreakColumn}}) != 0};
}

// "=" CR LF and CR LF as four-byte stores; the bytes past them are overwritten by what follows.
constexpr uint32_t kSoftBreakWord = walk::kEquals | uint32_t{walk::kCR} << 8 | uint32_t{walk::kLF} << 16;
constexpr uint32_t kHardBreakWord = walk::kCR | uint32_t{walk::kLF} << 8;

}  // namespace codecs::x86::quoted_printable::lines
