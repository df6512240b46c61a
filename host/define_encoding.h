#pragma once

#include "host/host_types.h"

// Hands a decoder's raw result to the host's DefineEncoding global method, which gives back the
// bytes tagged with `enc`, and releases the raw string. Without that method the raw string is the
// result, keeping its one reference.
MIVOstringStruct* DefineResultEncoding(MIVOstringStruct* s, TextEncoding enc);
