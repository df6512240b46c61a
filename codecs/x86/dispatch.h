// The one place that chooses among the vector kernels.
//
// Each codec has a table of function pointers (Base64Kernels below) with one constant instance
// per SimdLevel, made in dispatch.cpp from the list of levels in cpu.h. `<codec>_kernels()` picks
// the instance for process_level() on its first call and keeps the pointer in a relaxed atomic:
// every thread that races the first call stores the same pointer to constant data, so no lock and
// no guard is needed. `<codec>_kernels(level)` gives the table of one level, for tests and
// benchmarks. Each table also holds, per function, the input size from which that level's kernel
// beats the scalar walk (`minimum`, measured per level and set in dispatch.cpp); the public codec
// functions call through the table from there and run the scalar walks below it.
//
// The helper layers of the kernels, each named for what it holds:
//   x86/<level>_steps.h             the generic steps of one level, for every codec: loads,
//                                   masks, byte sums, the tally loop (namespace x86::<level>_steps)
//   x86/<codec>/<level>_steps.h     one codec's steps of one vector at that level (namespace
//                                   x86::<codec>::<level>_steps); x86/escape/ holds those the URL
//                                   component and quoted-printable codecs share
//   x86/<codec>/loops.h             walks of a whole range, built on steps (x86::<codec>::loops)
//   x86/<codec>/<model>.h           a model that several levels share, named for it, such as the
//                                   quoted-printable output lines (quoted_printable/lines.h)
//   x86/<codec>/<level>.cpp         a level's kernels, the entry points of the table, in
//                                   namespace x86::<codec>::<level>; a level whose encoder and
//                                   decoder share nothing has <level>_encode.cpp and
//                                   <level>_decode.cpp instead
//   x86/<codec>/short.h             walks of the inputs a level's kernels take too slowly, in a
//   x86/<codec>/<level>_short.cpp   few overlapping steps, and the table entries that start there
//   x86/kernel_functions.h          the functions of each codec's table, written once
// A step compiled for a level inlines into the kernels of every level above it.
//
// To add a codec: list its functions as QUORVANE_<CODEC>_FUNCTIONS in kernel_functions.h (or
// reuse a list of the same shape), make its table struct here from the list, declare the two
// functions here and give dispatch.cpp its table, slot and the two definitions;
// x86/<codec>/kernels.h declares its kernels from the same list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codecs/x86/cpu.h"
#include "codecs/x86/kernel_functions.h"

namespace codecs::x86 {

// Same contracts as the codecs::base64 functions of the same names; alphabet_characters is the
// count decoded_size scales (alphabet bytes before the first "="), and decode_short the one pass
// of codecs::base64::kShortDecoder.
struct Base64Kernels {
  QUORVANE_BASE64_FUNCTIONS(QUORVANE_KERNEL_POINTER, )
  struct {
    QUORVANE_BASE64_FUNCTIONS(QUORVANE_KERNEL_MINIMUM, )
  } minimum;
};

// Same contracts as the functions of the same names in codecs::quoted_printable and
// codecs::url_component, whose tables share this shape; encode_short and decode_short are the one
// passes of their kShortEncoder and kShortDecoder from each one's minimum.
struct TextCodecKernels {
  QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_POINTER, )
  struct {
    QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_MINIMUM, )
  } minimum;
};

const Base64Kernels& base64_kernels(SimdLevel level);
const TextCodecKernels& quoted_printable_kernels(SimdLevel level);
const TextCodecKernels& url_component_kernels(SimdLevel level);

// The chosen tables, inline so that an input below a kernel's minimum pays a load and a compare
// for the choice and no call; the first call of each goes out of line to choose.
namespace chosen {
inline std::atomic<const Base64Kernels*> base64{nullptr};
inline std::atomic<const TextCodecKernels*> quoted_printable{nullptr};
inline std::atomic<const TextCodecKernels*> url_component{nullptr};
const Base64Kernels& choose_base64();
const TextCodecKernels& choose_quoted_printable();
const TextCodecKernels& choose_url_component();
}  // namespace chosen

// The tables are constant, so the pointer publishes nothing and relaxed order is enough.
template <class Kernels>
inline const Kernels& chosen_table(const std::atomic<const Kernels*>& slot, const Kernels& (*choose)()) {
  const Kernels* kernels = slot.load(std::memory_order_relaxed);
  if (kernels == nullptr) [[unlikely]]
    return choose();
  return *kernels;
}
inline const Base64Kernels& base64_kernels() { return chosen_table(chosen::base64, chosen::choose_base64); }
inline const TextCodecKernels& quoted_printable_kernels() {
  return chosen_table(chosen::quoted_printable, chosen::choose_quoted_printable);
}
inline const TextCodecKernels& url_component_kernels() {
  return chosen_table(chosen::url_component, chosen::choose_url_component);
}

}  // namespace codecs::x86
