#include "codecs/url_component.h"

#include <array>

#include "codecs/x86/dispatch.h"

namespace codecs::url_component {
namespace {

constexpr bool passes_through(unsigned b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           b == '-' || b == '_' || b == '.';
}

// 1 for the 65 bytes written unchanged, 0 for the 191 that are escaped.
constexpr std::array<uint8_t, 256> kPassThrough = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = passes_through(b) ? 1 : 0;
    return table;
}();

// Digit value of a hex digit in either case; any other byte counts 0, which is
// how malformed escapes decode.
constexpr std::array<uint8_t, 256> kHexValue = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = '0'; b <= '9'; ++b) table[b] = static_cast<uint8_t>(b - '0');
    for (unsigned b = 'A'; b <= 'F'; ++b) table[b] = static_cast<uint8_t>(b - 'A' + 10);
    for (unsigned b = 'a'; b <= 'f'; ++b) table[b] = static_cast<uint8_t>(b - 'a' + 10);
    return table;
}();

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The walks below emit the result through a sink, so the counting and writing
// passes are the same code and cannot disagree on a length. The encoder hands
// over each piece (one byte or a three-byte escape) with its length, so the
// counter just adds the length without a data-dependent branch.
struct CountingSink {
    uint64_t count = 0;
    void put(uint8_t) { ++count; }
    void put(const uint8_t*, size_t length) { count += length; }
};

struct WritingSink {
    uint8_t* out;
    void put(uint8_t b) { *out++ = b; }
    void put(const uint8_t* piece, size_t length) {
        out[0] = piece[0];
        if (length == 3) {
            out[1] = piece[1];
            out[2] = piece[2];
        }
        out += length;
    }
};

template <class Sink>
void encode_walk(const uint8_t* in, size_t n, Sink& sink) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        const bool passes = kPassThrough[b];
        const uint8_t piece[3] = {passes ? b : uint8_t{'%'},
                                  uint8_t(kUpperHexDigits[b >> 4]),
                                  uint8_t(kUpperHexDigits[b & 0x0F])};
        // 1 or 3, computed rather than chosen so that counting stays branch-free.
        sink.put(piece, 3 - 2 * size_t{passes});
    }
}

uint8_t escape_value(uint8_t high, uint8_t low) {
    return static_cast<uint8_t>(kHexValue[high] << 4 | kHexValue[low]);
}

template <class Sink>
void decode_walk(const uint8_t* in, size_t n, Sink& sink) {
    size_t i = 0;
    // While a whole escape fits before the end, both digit positions can be
    // read without a bounds check.
    while (n - i > 2) {
        if (in[i] == '%') {
            sink.put(escape_value(in[i + 1], in[i + 2]));
            i += 3;
        } else {
            sink.put(in[i]);
            i += 1;
        }
    }
    // In the last two bytes an escape is truncated: the missing positions
    // count 0 and are never read, and the escape ends the walk.
    for (; i < n; ++i) {
        if (in[i] == '%') {
            sink.put(i + 1 < n ? static_cast<uint8_t>(kHexValue[in[i + 1]] << 4) : 0);
            return;
        }
        sink.put(in[i]);
    }
}

}  // namespace

namespace scalar {

uint64_t encoded_size(const uint8_t* in, size_t n) {
    CountingSink sink;
    encode_walk(in, n, sink);
    return sink.count;
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
    WritingSink sink{out};
    encode_walk(in, n, sink);
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
    CountingSink sink;
    decode_walk(in, n, sink);
    return sink.count;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
    WritingSink sink{out};
    decode_walk(in, n, sink);
}

}  // namespace scalar

// Below these many input bytes a kernel spends more on its set-up and tail than it saves
// (measured on both levels).
constexpr size_t kEncodeKernelMinimum = 32;
constexpr size_t kDecodeKernelMinimum = 64;

uint64_t encoded_size(const uint8_t* in, size_t n) {
    if (n < kEncodeKernelMinimum) return scalar::encoded_size(in, n);
    return x86::url_component_kernels().encoded_size(in, n);
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
    if (n < kEncodeKernelMinimum) return scalar::encode(in, n, out);
    x86::url_component_kernels().encode(in, n, out);
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
    if (n < kDecodeKernelMinimum) return scalar::decoded_size(in, n);
    return x86::url_component_kernels().decoded_size(in, n);
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
    if (n < kDecodeKernelMinimum) return scalar::decode(in, n, out);
    x86::url_component_kernels().decode(in, n, out);
}

}  // namespace codecs::url_component
