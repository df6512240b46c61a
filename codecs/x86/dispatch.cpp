#include "codecs/x86/dispatch.h"

#include <atomic>

#include "codecs/base64_scalar.h"
#include "codecs/quoted_printable_scalar.h"
#include "codecs/url_component_scalar.h"
#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/url_component/kernels.h"

namespace codecs::x86 {
namespace {

// Indexed by SimdLevel, one instance per level.
template <class Kernels>
using LevelTables = Kernels[static_cast<int>(SimdLevel::kAvx512) + 1];

constexpr LevelTables<Base64Kernels> kBase64 = {
    {base64::scalar::encode, base64::scalar::alphabet_characters, base64::scalar::decode},
    {ssse3::base64_encode, ssse3::base64_alphabet_characters, ssse3::base64_decode},
    {avx2::base64_encode, avx2::base64_alphabet_characters, avx2::base64_decode},
    {avx512::base64_encode, avx512::base64_alphabet_characters, avx512::base64_decode},
};
std::atomic<const Base64Kernels*> gBase64{nullptr};

constexpr LevelTables<TextCodecKernels> kQuotedPrintable = {
    {quoted_printable::scalar::encoded_size, quoted_printable::scalar::encode,
     quoted_printable::scalar::decoded_size, quoted_printable::scalar::decode},
    {ssse3::quoted_printable_encoded_size, ssse3::quoted_printable_encode,
     ssse3::quoted_printable_decoded_size, ssse3::quoted_printable_decode},
    {avx2::quoted_printable_encoded_size, avx2::quoted_printable_encode, avx2::quoted_printable_decoded_size,
     avx2::quoted_printable_decode},
    {avx512::quoted_printable_encoded_size, avx512::quoted_printable_encode,
     avx512::quoted_printable_decoded_size, avx512::quoted_printable_decode},
};
std::atomic<const TextCodecKernels*> gQuotedPrintable{nullptr};

constexpr LevelTables<TextCodecKernels> kUrlComponent = {
    {url_component::scalar::encoded_size, url_component::scalar::encode, url_component::scalar::decoded_size,
     url_component::scalar::decode},
    {ssse3::url_component_encoded_size, ssse3::url_component_encode, ssse3::url_component_decoded_size,
     ssse3::url_component_decode},
    {avx2::url_component_encoded_size, avx2::url_component_encode, avx2::url_component_decoded_size,
     avx2::url_component_decode},
    {avx512::url_component_encoded_size, avx512::url_component_encode, avx512::url_component_decoded_size,
     avx512::url_component_decode},
};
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
