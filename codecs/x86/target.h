// The target attributes of the vector code. Kernel files are compiled for the default i686 target;
// each function names its own instruction set, so the plug-in still loads on any 32-bit x86 CPU.
#pragma once

#include "codecs/always_inline.h"

// The functions the dispatch tables point to. The shared loops and steps inline into them
// (`flatten`). They realign the stack themselves: the host may call on a stack aligned to 4 bytes,
// and -mstackrealign only realigns functions whose aligned stack slots the compiler foresees
// before register allocation, while vector spills come after it.
#define QUORVANE_KERNEL_ENTRY(isa) __attribute__((target(isa), flatten, force_align_arg_pointer))

// The loops and steps below an entry point: always inlined into it.
#define QUORVANE_KERNEL_INLINE(isa) QUORVANE_INLINE __attribute__((target(isa)))

// The instruction sets of the avx512 level, as its entry points and steps name them.
#define QUORVANE_AVX512 "avx2,popcnt,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2"
