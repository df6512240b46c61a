// The one spelling of "always inline" in the codecs: for the walks and steps that must become part
// of the function that runs them, kernels included, whose target attributes would otherwise keep
// GCC from inlining them.
#pragma once

#define QUORVANE_INLINE inline __attribute__((always_inline))
