// Deterministic benchmark inputs. Every kind is one long stream made once; an input of n bytes is
// the stream's first n bytes, so all sizes of a kind share their text and cost nothing to make.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

enum class InputKind {
  kRandomBytes,
  // Prose with some UTF-8, lines of up to a few hundred characters, CR LF line ends.
  kMailText,
  // What people put into one query value: search phrases, addresses, dates, paths.
  kQueryValue,
  // Mostly non-ASCII UTF-8: accented Latin, Greek, Cyrillic, CJK, emoji.
  kUtf8Text,
  kBase64OfRandom,       // no line breaks
  kBase64LinesOfRandom,  // 76-character lines ended by CR LF
  kQuotedPrintableOfMail,
  kUrlEncodedQueryValue,
  kUrlEncodedUtf8Text,
  kUrlEncodedRandomBytes,
};

// The first n bytes of the kind's stream; n must not exceed the size given to set_largest_input.
const uint8_t* input(InputKind kind, size_t n);

// Streams are made this long on first use.
void set_largest_input(size_t n);

}  // namespace bench
