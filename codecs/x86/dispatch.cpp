#include "codecs/x86/dispatch.h"

#include <atomic>

#include "codecs/base64.h"
#include "codecs/x86/base64_kernels.h"

namespace codecs::x86 {
namespace {

// Indexed by SimdLevel.
template <class Kernels>
using LevelTables = Kernels[3];

constexpr LevelTables<Base64Kernels> kBase64 = {
    {base64::scalar::encode, base64::scalar::alphabet_characters, base64::scalar::decode},
    {ssse3::base64_encode, ssse3::base64_alphabet_characters, ssse3::base64_decode},
    {avx2::base64_encode, avx2::base64_alphabet_characters, avx2::base64_decode},
};
std::atomic<const Base64Kernels*> gBase64{nullptr};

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

}  // namespace codecs::x86
