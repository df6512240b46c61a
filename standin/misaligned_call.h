#pragma once

#include <cstdint>

namespace standin {

// Calls fn(a0, a1) with the stack pointer `misalignment` bytes (0, 4, 8 or 12) short of the 16-byte
// alignment that code built by current compilers expects, and returns its 32-bit result.
extern "C" uint32_t standin_call_misaligned(void* fn, uint32_t a0, uint32_t a1, uint32_t misalignment);

inline uint32_t call_misaligned(void* fn, uint32_t a0, uint32_t a1, int misalignment) {
  return standin_call_misaligned(fn, a0, a1, static_cast<uint32_t>(misalignment));
}

}  // namespace standin
