// Adding a level: list it in QUORVANE_VECTOR_LEVELS (cpu.h) and detect it in level_for() (cpu.cpp).
// The level then adds, per codec, codecs/x86/<codec>/<level>.cpp (or <level>_encode.cpp and
// <level>_decode.cpp) defining in namespace codecs::x86::<codec>::<level> the functions its
// kernels.h declares, and, if its steps are worth sharing, codecs/x86/<level>_steps.h and
// codecs/x86/<codec>/<level>_steps.h; the new files join CMakeLists.txt. The tables below, the
// kernel declarations, the level names and the tests' lists of levels follow from the list; the
// level's name joins the lists of scripts/bench and scripts/test-emulated, which run every level
// on this CPU and on emulated ones.
#include "codecs/x86/dispatch.h"

#include <atomic>

#include "codecs/quoted_printable.h"
#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/short.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/short.h"
#include "codecs/x86/url_component/kernels.h"

namespace codecs::x86 {
namespace {

// Indexed by SimdLevel, one instance per level: the functions of namespace <codec>::<level>.
template <class Kernels>
using LevelTables = Kernels[kLevelCount];
template <class Kernels>
using Minimums = decltype(Kernels::minimum);

constexpr size_t kNever = SIZE_MAX;

// The input sizes from which each level's kernels beat the scalar walks, in the order of the
// functions, measured per level on the benchmark's inputs (8 to 256 bytes in steps of 8, then
// 32). The scalar row takes no size: its walks run inline in the front doors. The avx512 row keeps
// the sizes measured on an earlier CPU with AVX-512.
// Base64: encode, alphabet_characters, decode, decode_short.
constexpr Minimums<Base64Kernels> kBase64Minimums[kLevelCount] = {
    {kNever, kNever, kNever, kNever}, {16, 16, 16, 16}, {16, 16, 32, 16}, {32, 32, 32, 16}};
// Quoted-printable: encoded_size, encode, decoded_size, decode. The SSSE3 and AVX2 encoders start
// with their short walk, which pays from 16 bytes.
constexpr Minimums<TextCodecKernels> kQuotedPrintableMinimums[kLevelCount] = {
    {kNever, kNever, kNever, kNever}, {16, 16, 16, 16}, {16, 16, 16, 16}, {96, 96, 32, 32}};
// URL component: encoded_size, encode, decoded_size, decode. The SSSE3 and AVX2 decoders write the
// last bytes of an input as two blocks where more than one block's width is left, the first block
// stored exactly, which the walk beats on inputs that short.
constexpr Minimums<TextCodecKernels> kUrlComponentMinimums[kLevelCount] = {
    {kNever, kNever, kNever, kNever}, {16, 16, 16, 48}, {16, 16, 16, 56}, {32, 32, 64, 64}};

#define QUORVANE_KERNEL_ADDRESS(prefix, result, name, parameters) &prefix::name,

// The functions of each level's Base64 row: its kernels, but the SSSE3 and AVX2 counts and
// encoders start with the short walks (base64/short.h) below the chunks of those kernels, and the
// AVX-512 level takes the one-pass short decoder of the AVX2 level.
namespace base64_rows {
#define QUORVANE_BASE64_ROW_FUNCTIONS(enumerator, level) \
  namespace level {                                      \
  using namespace base64::level;                         \
  }
QUORVANE_SIMD_LEVELS(QUORVANE_BASE64_ROW_FUNCTIONS)
#undef QUORVANE_BASE64_ROW_FUNCTIONS
namespace ssse3 {
using base64::ssse3::short_first::alphabet_characters;
using base64::ssse3::short_first::encode;
}  // namespace ssse3
namespace avx2 {
using base64::avx2::short_first::alphabet_characters;
using base64::avx2::short_first::encode;
}  // namespace avx2
namespace avx512 {
using base64::avx2::decode_short;
}
}  // namespace base64_rows

#define QUORVANE_BASE64_ROW(enumerator, level)                            \
  {QUORVANE_BASE64_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, base64_rows::level) \
       kBase64Minimums[static_cast<int>(SimdLevel::enumerator)]},
constexpr LevelTables<Base64Kernels> kBase64 = {QUORVANE_SIMD_LEVELS(QUORVANE_BASE64_ROW)};

// The functions of each level's quoted-printable row: its kernels, but the SSSE3 and AVX2
// encoders start with the short walk (quoted_printable/short.h).
namespace quoted_printable_rows {
#define QUORVANE_QUOTED_PRINTABLE_ROW_FUNCTIONS(enumerator, level) \
  namespace level {                                                \
  using namespace quoted_printable::level;                         \
  }
QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_ROW_FUNCTIONS)
#undef QUORVANE_QUOTED_PRINTABLE_ROW_FUNCTIONS
namespace ssse3 {
using quoted_printable::ssse3::short_first::encode;
using quoted_printable::ssse3::short_first::encoded_size;
}  // namespace ssse3
namespace avx2 {
using quoted_printable::avx2::short_first::encode;
using quoted_printable::avx2::short_first::encoded_size;
}  // namespace avx2
}  // namespace quoted_printable_rows

// The short encoders by level: the short walk's one pass at the SSSE3 and AVX2 levels, and at the
// AVX-512 level, whose CPU has AVX2 and whose kernels start past the short inputs, the AVX2 one.
// The scalar level writes them with the scalar walk in one pass: it stores nothing past the
// encoding, which the room holds.
size_t scalar_encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  codecs::quoted_printable::scalar::WritingSink sink{out};
  codecs::quoted_printable::scalar::Walks::encode(in, n, sink);
  return static_cast<size_t>(sink.out - out);
}
constexpr ShortWrite short_encoder(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar: return scalar_encode_short;
    case SimdLevel::kSsse3: return quoted_printable::ssse3::short_first::encode_short;
    default: return quoted_printable::avx2::short_first::encode_short;
  }
}
#define QUORVANE_QUOTED_PRINTABLE_SHORT_ENCODER(enumerator, level) short_encoder(SimdLevel::enumerator),
constexpr ShortWrite kQuotedPrintableShortEncoders[kLevelCount] = {
    QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_SHORT_ENCODER)};
#undef QUORVANE_QUOTED_PRINTABLE_SHORT_ENCODER
static_assert(codecs::quoted_printable::kShortEncodeWalkBelow == quoted_printable::short_walks::kShortFrom &&
              codecs::quoted_printable::kShortEncodeBelow ==
                  quoted_printable::short_walks::kShortThrough + 1 &&
              codecs::quoted_printable::kShortEncodeRoom >= quoted_printable::short_walks::kShortRoom);

#define QUORVANE_QUOTED_PRINTABLE_ROW(enumerator, level)                                \
  {QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, quoted_printable_rows::level) \
       kQuotedPrintableMinimums[static_cast<int>(SimdLevel::enumerator)]},
constexpr LevelTables<TextCodecKernels> kQuotedPrintable = {
    QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_ROW)};

// The short decoders of each level's row, by the same index: the one pass of the SSSE3 and AVX2
// levels (quoted_printable/short.h); the others count and write with their kernels.
using ShortDecoder = size_t (*)(const uint8_t* in, size_t n, uint8_t* out);
template <SimdLevel kLevel>
size_t counted_short_decode(const uint8_t* in, size_t n, uint8_t* out) {
  const TextCodecKernels& kernels = kQuotedPrintable[static_cast<int>(kLevel)];
  const auto size = static_cast<size_t>(kernels.decoded_size(in, n));
  kernels.decode(in, n, out);
  return size;
}
#define QUORVANE_QUOTED_PRINTABLE_SHORT_DECODER(enumerator, level)                                   \
  SimdLevel::enumerator == SimdLevel::kAvx2    ? ShortDecoder{quoted_printable::avx2::decode_short}  \
  : SimdLevel::enumerator == SimdLevel::kSsse3 ? ShortDecoder{quoted_printable::ssse3::decode_short} \
                                               : counted_short_decode<SimdLevel::enumerator>,
constexpr ShortDecoder kQuotedPrintableShortDecoders[kLevelCount] = {
    QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_SHORT_DECODER)};
#undef QUORVANE_QUOTED_PRINTABLE_SHORT_DECODER

#define QUORVANE_URL_COMPONENT_ROW(enumerator, level)                           \
  {QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, url_component::level) \
       kUrlComponentMinimums[static_cast<int>(SimdLevel::enumerator)]},
constexpr LevelTables<TextCodecKernels> kUrlComponent = {QUORVANE_SIMD_LEVELS(QUORVANE_URL_COMPONENT_ROW)};

template <class Kernels>
const Kernels& by_level(const LevelTables<Kernels>& tables, SimdLevel level) {
  return tables[static_cast<int>(level)];
}

// Every thread that races the first call stores the same pointer to constant data.
template <class Kernels>
const Kernels& choose(std::atomic<const Kernels*>& slot, const LevelTables<Kernels>& tables) {
  const Kernels* kernels = &by_level(tables, process_level());
  slot.store(kernels, std::memory_order_relaxed);
  return *kernels;
}

}  // namespace

const Base64Kernels& chosen::choose_base64() { return choose(chosen::base64, kBase64); }
const TextCodecKernels& chosen::choose_quoted_printable() {
  return choose(chosen::quoted_printable, kQuotedPrintable);
}
const TextCodecKernels& chosen::choose_url_component() {
  return choose(chosen::url_component, kUrlComponent);
}

const Base64Kernels& base64_kernels(SimdLevel level) { return by_level(kBase64, level); }
const TextCodecKernels& quoted_printable_kernels(SimdLevel level) {
  return by_level(kQuotedPrintable, level);
}
const TextCodecKernels& url_component_kernels(SimdLevel level) { return by_level(kUrlComponent, level); }
ShortWrite quoted_printable_short_encoder(SimdLevel level) {
  return by_level(kQuotedPrintableShortEncoders, level);
}
size_t quoted_printable_encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return kQuotedPrintableShortEncoders[&quoted_printable_kernels() - kQuotedPrintable](in, n, out);
}

size_t quoted_printable_decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return kQuotedPrintableShortDecoders[&quoted_printable_kernels() - kQuotedPrintable](in, n, out);
}

}  // namespace codecs::x86
