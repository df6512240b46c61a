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
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/url_component/kernels.h"

namespace codecs::x86 {
namespace {

// Indexed by SimdLevel, one instance per level: the functions of namespace <codec>::<level>.
template <class Kernels>
using LevelTables = Kernels[kLevelCount];

#define QUORVANE_KERNEL_ADDRESS(prefix, result, name, parameters) &prefix::name,

#define QUORVANE_BASE64_ROW(enumerator, level) \
  {QUORVANE_BASE64_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, base64::level)},
constexpr LevelTables<Base64Kernels> kBase64 = {QUORVANE_SIMD_LEVELS(QUORVANE_BASE64_ROW)};
std::atomic<const Base64Kernels*> gBase64{nullptr};

#define QUORVANE_QUOTED_PRINTABLE_ROW(enumerator, level) \
  {QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, quoted_printable::level)},
constexpr LevelTables<TextCodecKernels> kQuotedPrintable = {
    QUORVANE_SIMD_LEVELS(QUORVANE_QUOTED_PRINTABLE_ROW)};
std::atomic<const TextCodecKernels*> gQuotedPrintable{nullptr};

#define QUORVANE_URL_COMPONENT_ROW(enumerator, level) \
  {QUORVANE_TEXT_CODEC_FUNCTIONS(QUORVANE_KERNEL_ADDRESS, url_component::level)},
constexpr LevelTables<TextCodecKernels> kUrlComponent = {QUORVANE_SIMD_LEVELS(QUORVANE_URL_COMPONENT_ROW)};
std::atomic<const TextCodecKernels*> gUrlComponent{nullptr};

template <class Kernels>
const Kernels& by_level(const LevelTables<Kernels>& tables, SimdLevel level) {
  return tables[static_cast<int>(level)];
}

// The tables are constant, so the pointer publishes nothing and relaxed order is enough.
template <class Kernels>
const Kernels& chosen(std::atomic<const Kernels*>& slot, const LevelTables<Kernels>& tables) {
  const Kernels* kernels = slot.load(std::memory_order_relaxed);
  if (kernels == nullptr) {
    kernels = &by_level(tables, process_level());
    slot.store(kernels, std::memory_order_relaxed);
  }
  return *kernels;
}

}  // namespace

const Base64Kernels& base64_kernels() { return chosen(gBase64, kBase64); }
const Base64Kernels& base64_kernels(SimdLevel level) { return by_level(kBase64, level); }

const TextCodecKernels& quoted_printable_kernels() { return chosen(gQuotedPrintable, kQuotedPrintable); }
const TextCodecKernels& quoted_printable_kernels(SimdLevel level) {
  return by_level(kQuotedPrintable, level);
}

const TextCodecKernels& url_component_kernels() { return chosen(gUrlComponent, kUrlComponent); }
const TextCodecKernels& url_component_kernels(SimdLevel level) { return by_level(kUrlComponent, level); }

}  // namespace codecs::x86
