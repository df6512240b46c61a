// Packaged libraries doing the nearest job to each transform, each called the way its own users
// call it. Each gives false when the library rejects the input. Their formats differ from ours
// where noted: they are rows for speed, not for output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench::peers {

// Room every peer's output fits in, for inputs of n bytes.
size_t output_capacity(size_t n);

// Base64 without line breaks.
bool openssl_encode_block(const uint8_t* in, size_t n, uint8_t* out);
bool glib_encode(const uint8_t* in, size_t n, uint8_t* out);
// Base64 in lines: OpenSSL writes 64 characters and LF, GLib 76 characters and LF.
bool openssl_encode_update(const uint8_t* in, size_t n, uint8_t* out);
bool glib_encode_lines(const uint8_t* in, size_t n, uint8_t* out);
// OpenSSL's block decoder takes whole groups of 4 only, without line breaks inside.
bool openssl_decode_block(const uint8_t* in, size_t n, uint8_t* out);
bool openssl_decode_update(const uint8_t* in, size_t n, uint8_t* out);
bool glib_decode(const uint8_t* in, size_t n, uint8_t* out);

// Quoted-printable by GMime's step functions; its encoder breaks lines at LF alone.
bool gmime_quoted_encode(const uint8_t* in, size_t n, uint8_t* out);
bool gmime_quoted_decode(const uint8_t* in, size_t n, uint8_t* out);

// libcurl allocates its result; the row includes that allocation and its release, as every use
// of these calls does. `out` goes unused.
bool curl_escape(const uint8_t* in, size_t n, uint8_t* out);
bool curl_unescape(const uint8_t* in, size_t n, uint8_t* out);

}  // namespace bench::peers
