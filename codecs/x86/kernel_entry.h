// The attributes of every kernel entry point (the functions the dispatch tables point to).
#pragma once

// Compiled for the instruction set `isa` alone, so the default build runs on any 32-bit x86 CPU;
// the shared loops and steps inline into it (`flatten`). It realigns the stack itself: the host
// may call on a stack aligned to 4 bytes, and -mstackrealign only realigns functions whose aligned
// stack slots the compiler foresees before register allocation, while vector spills come after it.
#define QUORVANE_KERNEL_ENTRY(isa) __attribute__((target(isa), flatten, force_align_arg_pointer))
