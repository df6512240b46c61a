
// URL component kernels for SSSE3: 16 bytes per step.
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/url_component/kernels.h"
#include "codecs/x86/url_component/ssse3_steps.h"

namespace codecs::x86::url_component::ssse3 {
using namespace ssse3_steps;

namespace {

// The escaped bytes of each block, for the count.
struct EscapedIn {
  QUORVANE_KERNEL_INLINE("ssse3") __m128i operator()(const uint8_t* block) const {
    return escaped_bytes(nibbles(load16(block)));
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t encoded_size(const uint8_t* in, size_t n) {
  // Shorter inputs fill no vector; the front doors keep them from the kernels anyway.
  if (n < 16) return scalar::encoded_size(in, n);
  // At most one escape per input byte, so the input's size type holds their number.
  size_t i = 0;
  EscapedIn escaped;
  size_t escapes = x86::ssse3_steps::count_in_blocks(in, n, i, escaped);
  // The bytes left over as the end of the last 16, the others of which are counted already.
  if (i < n) escapes += bit_count16(x86::ssse3_steps::mask_of(escaped(in + n - 16)) >> (16 - (n - i)));
  return n + 2 * uint64_t{escapes};
}

QUORVANE_KERNEL_ENTRY("ssse3")
void encode(const uint8_t* in, size_t n, uint8_t* out) {
  // As in encoded_size.
  if (n < 16) return scalar::encode(in, n, out);
  size_t i = 0;
  // Every input byte yields at least one output byte, so while this much input remains the
  // stores past a chunk's output stay inside the buffer.
  for (; n - i >= 16 + kExpansionOverrun; i += 16) {
    const __m128i bytes = load16(in + i);
    const Nibbles digits = nibbles(bytes);
    const __m128i escaped = escaped_bytes(digits);
    if (_mm_movemask_epi8(escaped) == 0) {
      store16(out, bytes);
      out += 16;
    } else {
      out = expand_escapes(bytes, digits, escaped, '%', out);
    }
  }
  encode_last</*kPopcnt=*/false>(in, n, i, out);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t decoded_size(const uint8_t* in, size_t n) {
  if (n < 16) return scalar::decoded_size(in, n);
  const size_t untangled = untangled_size16(in, n);
  if (untangled != SIZE_MAX) return untangled;
  // A decoded count is never longer than the input.
  size_t count = 0;
  unsigned carry = 0;
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const unsigned percents = percent_mask(load16(in + i));
    count += (percents | carry) == 0 ? 16 : decoded_count(percents, carry);
  }
  // An escape begun in the last chunk may have had its digit positions cut off by the end.
  i = i + carry < n ? i + carry : n;
  return count + scalar::decoded_size(in + i, n - i);
}

QUORVANE_KERNEL_ENTRY("ssse3")
void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < 16) return scalar::decode(in, n, out);
  decode16(in, n, out);
}

}  // namespace codecs::x86::url_component::ssse3
