// The plainest correct walk of each transform's rules: one input byte per step, no tables beyond
// the alphabet and the hex digits. They define the six transforms: the tests and fuzz targets hold
// the scalar codecs and every vector kernel to their bytes, and the benchmark's "reference" row
// is the speed a direct reading of the rules gives.
// Each walk counts when `out` is null and writes when it is not, and returns the length; the
// Base64 encoder counts from the length alone, as its rules do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

size_t base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out);
size_t base64_decode(const uint8_t* in, size_t n, uint8_t* out);
size_t quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out);
size_t quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out);
size_t url_encode(const uint8_t* in, size_t n, uint8_t* out);
size_t url_decode(const uint8_t* in, size_t n, uint8_t* out);

// What `walk` (one of the above, or a lambda binding the Base64 width) gives for in[0, n).
template <class Walk>
std::vector<uint8_t> walked(Walk walk, const uint8_t* in, size_t n) {
  std::vector<uint8_t> out(walk(in, n, nullptr));
  walk(in, n, out.data());
  return out;
}

}  // namespace reference
