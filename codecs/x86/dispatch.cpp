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
// Quoted-printable: encoded_size, encode, decoded_size, decode, encode_short, decode_short. The
// SSSE3 and AVX2 encoders start with their short walk, which pays from 16 bytes. Every level's short
// encoder takes over where the short walk starts, below which no line reaches a soft break.
constexpr size_t kQuotedPrintableShortEncode = quoted_printable::short_walks::kShortFrom;
constexpr Minimums<TextCodecKernels> kQuotedPrintableMinimums[kLevelCount] = {
    {kNever, kNever, kNever, kNever, kQuotedPrintableShortEncode, kNever},
    {16, 16, 16, 16, kQuotedPrintableShortEncode, 32},
    {16, 16, 16, 16, kQuotedPrintableShortEncode, 32},
    {96, 96, 32, 32, kQuotedPrintableShortEncode, 32}};
// URL component: encoded_size, encode, decoded_size, decode. The SSSE3 and AVX2 decoders write the
// last bytes of an input as two blocks where more than one block's width is left, the first block
// stored exactly, which the walk beats on inputs that short.
constexpr Minimums<TextCodecKernels> kUrlComponentMinimums[kLevelCount] = {
    {kNever, kNever, kNever, kNever, kNever, kNever},
    {16, 16, 16, 48, kNever, kNever},
    {16, 16, 16, 56, kNever, kNever},
    {32, 32, 64, 64, kNever, kNever}};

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
// encoders start with the short walk (quoted_printable/short.h), and the AVX-512 level, whose CPU
// has AVX2 and whose kernels start past the short inputs, takes the AVX2 level's short writers.
namespace quoted_printable_rows {
#define QUORVANE_QUOTED_PRINTABLE_ROW_FUNCTIONS(enumerator, level) \
  namespace level {                                                \
  using namespace quoted_printable::level;                         \
  }
QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_ROW_FUNCTIONS)
#undef QUORVANE_QUOTED_PRINTABLE_ROW_FUNCTIONS
namespace ssse3 {
using quoted_printable::ssse3::short_first::encode;
using quoted_printable::ssse3::short_first::encode_short;
using quoted_printable::ssse3::short_first::encoded_size;
}  // namespace ssse3
namespace avx2 {
using quoted_printable::avx2::short_first::encode;
using quoted_printable::avx2::short_first::encode_short;
using quoted_printable::avx2::short_first::encoded_size;
}  // namespace avx2
namespace avx512 {
using quoted_printable::avx2::decode_short;
using quoted_printable::avx2::short_first::encode_short;
}  // namespace avx512
}  // namespace quoted_printable_rows

#define QUORVANE_QUOTED_PRINTABLE_ROW(enumerator, level)                                \
  {QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, quoted_printable_rows::level) \
       kQuotedPrintableMinimums[static_cast<int>(SimdLevel::enumerator)]},
constexpr LevelTables<TextCodecKernels> kQuotedPrintable = {
    QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_ROW)};

// The functions of each level's URL component row: its kernels, and the scalar level's short
// writers, whose walks the public functions run inline at every level (their minimum is kNever): a
// level's count and write in one pass into the glue's buffer measured slower than those walks below
// the glue's limits, and than the count and write into the result above them, where the copy out
// of the buffer costs more than the call it saves.
namespace url_component_rows {
#define QUORVANE_URL_COMPONENT_ROW_FUNCTIONS(enumerator, level) \
  namespace level {                                             \
  using namespace url_component::level;                         \
  using codecs::url_component::scalar::decode_short;            \
  using codecs::url_component::scalar::encode_short;            \
  }
QUORVANE_SIMD_LEVELS(QUORVANE_URL_COMPONENT_ROW_FUNCTIONS)
#undef QUORVANE_URL_COMPONENT_ROW_FUNCTIONS
}  // namespace url_component_rows

#define QUORVANE_URL_COMPONENT_ROW(enumerator, level)                                \
  {QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, url_component_rows::level) \
       kUrlComponentMinimums[static_cast<int>(SimdLevel::enumerator)]},
constexpr LevelTables<TextCodecKernels> kUrlComponent = {QUORVANE_SIMD_LEVELS(QUORVANE_URL_COMPONENT_ROW)};

template <class Kernels>
const Kernels& by_level(const LevelTables<Kernels>& tables, SimdLevel level) {
  // No range check: `level` must be one of the enumerators.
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

}  // namespace codecs::x86
