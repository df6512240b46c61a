// The routines behind the six method records; the host calls them with the declared arguments.
#pragma once

#include "host/host_types.h"

MIVOstringStruct* EncodeBase64(MIVOstringStruct* data, int lineWrap);
MIVOstringStruct* DecodeBase64(MIVOstringStruct* data, TextEncoding encoding);
MIVOstringStruct* EncodeQuotedPrintable(MIVOstringStruct* data);
MIVOstringStruct* DecodeQuotedPrintable(MIVOstringStruct* data, TextEncoding encoding);
MIVOstringStruct* EncodeURLComponent(MIVOstringStruct* data);
MIVOstringStruct* DecodeURLComponent(MIVOstringStruct* data, TextEncoding encoding);
