/*
 * Finds entries of kEncodings by name or by code, returning pointers into that static table, or
 * null without a match.
 */
#include "standin/encodings.h"

namespace standin {

const TextEncodingObject* encoding_named(std::string_view name) {
  for (const auto& encoding : kEncodings)
    if (name == encoding.name) return &encoding;
  return nullptr;
}

const TextEncodingObject* encoding_with_code(uint32_t code) {
  for (const auto& encoding : kEncodings)
    if (code == encoding.code) return &encoding;
  return nullptr;
}

}  // namespace standin
