// The string accessors are inline in the interface header; taking their addresses here also emits
// them out of line, so that code which does not inline them finds them exported.
#include "host/host_types.h"

[[gnu::used]] static unsigned long (MIVOstringStruct::*const kLength)() = &MIVOstringStruct::Length;
[[gnu::used]] static char* (MIVOstringStruct::*const kCString)() = &MIVOstringStruct::CString;
[[gnu::used]] static unsigned char* (MIVOstringStruct::*const kPString)() = &MIVOstringStruct::PString;
[[gnu::used]] static char* (*const kGetStringContents)(MIVOstringStruct*,
                                                       unsigned int*) = &MIVOGetStringContents;
