/*
 * Joins the codecs to the host's strings: each routine takes one host string and gives a new one,
 * or null when the input is null or no result could be built. It hands the codec's size and write
 * functions to a transform template, which holds a reference on the input while they run, then
 * tags what comes back. Encoders mark the result as ASCII, while decoders pass the caller's
 * encoding on to the host.
 */
#include "plugin/method_routines.h"

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "plugin/string_transform.h"

using plugin::tagged_ascii;
using plugin::transform_string;
using plugin::transform_string_short_first;
using plugin::with_encoding;

// Each routine holds its whole glue (`flatten`), so that a short string pays for no call but the
// codec's and the host's.

[[gnu::flatten]] MIVOstringStruct* EncodeBase64(MIVOstringStruct* data, int lineWrap) {
  // The transform reads the length and text through this pointer with no test of its own, so null
  // has to stop here.
  if (data == nullptr) return nullptr;
  // The wrap width is known only at run time, so lambdas carry it to both steps; the count and the
  // write must get the same value or the size would not match.
  return tagged_ascii(transform_string(
      data, [lineWrap](const uint8_t*, size_t n) { return codecs::base64::encoded_size(n, lineWrap); },
      [lineWrap](const uint8_t* in, size_t n, uint8_t* out, size_t size) {
        codecs::base64::encode(in, n, lineWrap, out);
        out[size] = 0;  // the host string's own terminator, rewritten as it always holds
      }));
}

[[gnu::flatten]] MIVOstringStruct* DecodeBase64(MIVOstringStruct* data, TextEncoding encoding) {
  if (data == nullptr) return nullptr;
  namespace b64 = codecs::base64;
  return with_encoding(transform_string_short_first<b64::kShortDecoder>(
                           data, b64::decoded_size, b64::decode,
                           [](uint8_t* out, size_t size) {
                             // Unlike the encoder above, an empty result gets no store at all.
                             if (size > 0) out[size] = 0;  // the host string's own terminator, as above
                           }),
                       encoding);
}

[[gnu::flatten]] MIVOstringStruct* EncodeQuotedPrintable(MIVOstringStruct* data) {
  if (data == nullptr) return nullptr;
  namespace qp = codecs::quoted_printable;
  // Inputs shorter than the short encoder's limit are written in one pass and copied; longer ones
  // are counted first.
  return tagged_ascii(transform_string_short_first<qp::kShortEncoder, qp::encoded_size, qp::encode>(data));
}

[[gnu::flatten]] MIVOstringStruct* DecodeQuotedPrintable(MIVOstringStruct* data, TextEncoding encoding) {
  if (data == nullptr) return nullptr;
  namespace qp = codecs::quoted_printable;
  return with_encoding(transform_string_short_first<qp::kShortDecoder, qp::decoded_size, qp::decode>(data),
                       encoding);
}

[[gnu::flatten]] MIVOstringStruct* EncodeURLComponent(MIVOstringStruct* data) {
  if (data == nullptr) return nullptr;
  namespace url = codecs::url_component;
  return tagged_ascii(transform_string_short_first<url::kShortEncoder, url::encoded_size, url::encode>(data));
}

[[gnu::flatten]] MIVOstringStruct* DecodeURLComponent(MIVOstringStruct* data, TextEncoding encoding) {
  if (data == nullptr) return nullptr;
  namespace url = codecs::url_component;
  return with_encoding(transform_string_short_first<url::kShortDecoder, url::decoded_size, url::decode>(data),
                       encoding);
}
