#include "plugin/method_routines.h"

#include "codecs/base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "plugin/string_transform.h"

using plugin::tagged_ascii;
using plugin::transform_string;
using plugin::transform_string_short_first;
using plugin::with_encoding;

MIVOstringStruct* EncodeBase64(MIVOstringStruct* data, int lineWrap) {
  if (data == nullptr) return nullptr;
  return tagged_ascii(transform_string(
      data, [lineWrap](const uint8_t*, size_t n) { return codecs::base64::encoded_size(n, lineWrap); },
      [lineWrap](const uint8_t* in, size_t n, uint8_t* out, size_t size) {
        codecs::base64::encode(in, n, lineWrap, out);
        out[size] = 0;  // the host string's own terminator, rewritten as it always holds
      }));
}

MIVOstringStruct* DecodeBase64(MIVOstringStruct* data, TextEncoding encoding) {
  if (data == nullptr) return nullptr;
  namespace b64 = codecs::base64;
  constexpr size_t kShort = b64::kShortText;
  return with_encoding(transform_string_short_first<kShort, 3 * (kShort - 1) / 4, b64::decode_short>(
                           data, b64::decoded_size, b64::decode,
                           [](uint8_t* out, size_t size) {
                             if (size > 0) out[size] = 0;  // the host string's own terminator, as above
                           }),
                       encoding);
}

MIVOstringStruct* EncodeQuotedPrintable(MIVOstringStruct* data) {
  if (data == nullptr) return nullptr;
  namespace qp = codecs::quoted_printable;
  return tagged_ascii(transform_string<qp::encoded_size, qp::encode>(data));
}

MIVOstringStruct* DecodeQuotedPrintable(MIVOstringStruct* data, TextEncoding encoding) {
  if (data == nullptr) return nullptr;
  namespace qp = codecs::quoted_printable;
  return with_encoding(transform_string<qp::decoded_size, qp::decode>(data), encoding);
}

MIVOstringStruct* EncodeURLComponent(MIVOstringStruct* data) {
  if (data == nullptr) return nullptr;
  namespace url = codecs::url_component;
  return tagged_ascii(transform_string<url::encoded_size, url::encode>(data));
}

MIVOstringStruct* DecodeURLComponent(MIVOstringStruct* data, TextEncoding encoding) {
  if (data == nullptr) return nullptr;
  namespace url = codecs::url_component;
  return with_encoding(transform_string<url::decoded_size, url::decode>(data), encoding);
}
