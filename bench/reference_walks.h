// The plainest correct walk of each transform's rules: one input byte per step, no tables beyond
// the alphabet and the hex digits. It is the benchmark's "reference" row, the speed a direct
// reading of the rules gives, and it must give the codec's bytes exactly (checked before timing).
// Each walk counts when `out` is null and writes when it is not, and returns the length; the
// Base64 encoder counts from the length alone, as its rules do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench::reference {

size_t base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
size_t base64_decode(const uint8_t* in, size_t n, uint8_t* out);
size_t quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out);
size_t quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out);
size_t url_encode(const uint8_t* in, size_t n, uint8_t* out);
size_t url_decode(const uint8_t* in, size_t n, uint8_t* out);

}  // namespace bench::reference
