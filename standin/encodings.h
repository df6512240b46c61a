// The TextEncoding objects of the stand-in host. Host code hands the plug-in the address of one of
// these (or nil) and gets strings tagged with its code back.
#pragma once

#include <cstdint>
#include <string_view>

namespace standin {

struct TextEncodingObject {
  uint32_t code;
  const char* name;
};

// US-ASCII carries the host's code 1536; the other codes are this host's own.
inline constexpr TextEncodingObject kEncodings[] = {
    {1536, "US-ASCII"},
    {0x0100, "UTF-8"},
    {0x0101, "ISO-8859-1"},
    {0x0102, "UTF-16LE"},
};

// The encoding with this name, or null.
const TextEncodingObject* encoding_named(std::string_view name);
// The encoding with this code, or null.
const TextEncodingObject* encoding_with_code(uint32_t code);

}  // namespace standin
