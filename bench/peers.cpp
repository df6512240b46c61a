#include "bench/peers.h"

#include <curl/curl.h>
#include <glib.h>
#include <gmime/gmime-encodings.h>
#include <openssl/evp.h>

#include <memory>

namespace bench::peers {
namespace {

const char* as_chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

struct EncodeContext {
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  ~EncodeContext() { EVP_ENCODE_CTX_free(ctx); }
};

// One context for all calls, made once, as a caller looping over many inputs keeps one.
EVP_ENCODE_CTX* encode_context() {
  static EncodeContext context;
  return context.ctx;
}

CURL* curl_handle() {
  static const std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  return handle.get();
}

bool glib_encode_step(const uint8_t* in, size_t n, gboolean break_lines, uint8_t* out) {
  gint state = 0;
  gint save = 0;
  gchar* text = reinterpret_cast<gchar*>(out);
  const gsize written = g_base64_encode_step(in, n, break_lines, text, &state, &save);
  g_base64_encode_close(break_lines, text + written, &state, &save);
  return true;
}

}  // namespace

size_t output_capacity(size_t n) { return 4 * n + 1024; }

bool openssl_encode_block(const uint8_t* in, size_t n, uint8_t* out) {
  return EVP_EncodeBlock(out, in, static_cast<int>(n)) >= 0;
}

bool glib_encode(const uint8_t* in, size_t n, uint8_t* out) { return glib_encode_step(in, n, FALSE, out); }

bool openssl_encode_update(const uint8_t* in, size_t n, uint8_t* out) {
  EVP_ENCODE_CTX* ctx = encode_context();
  EVP_EncodeInit(ctx);
  int written = 0;
  // OpenSSL reports an empty update as a failure.
  if (n > 0 && EVP_EncodeUpdate(ctx, out, &written, in, static_cast<int>(n)) != 1) return false;
  int last = 0;
  EVP_EncodeFinal(ctx, out + written, &last);
  return true;
}

bool glib_encode_lines(const uint8_t* in, size_t n, uint8_t* out) {
  return glib_encode_step(in, n, TRUE, out);
}

bool openssl_decode_block(const uint8_t* in, size_t n, uint8_t* out) {
  return EVP_DecodeBlock(out, in, static_cast<int>(n)) >= 0;
}

bool openssl_decode_update(const uint8_t* in, size_t n, uint8_t* out) {
  EVP_ENCODE_CTX* ctx = encode_context();
  EVP_DecodeInit(ctx);
  int written = 0;
  if (EVP_DecodeUpdate(ctx, out, &written, in, static_cast<int>(n)) < 0) return false;
  // An input cut inside a group leaves it unfinished; that is no fault of the text before it.
  int last = 0;
  EVP_DecodeFinal(ctx, out + written, &last);
  return true;
}

bool glib_decode(const uint8_t* in, size_t n, uint8_t* out) {
  gint state = 0;
  guint save = 0;
  g_base64_decode_step(as_chars(in), n, out, &state, &save);
  return true;
}

bool gmime_quoted_encode(const uint8_t* in, size_t n, uint8_t* out) {
  // GMime's own start state for this encoder: with 0 it writes a stray "=00" first.
  int state = -1;
  guint32 save = 0;
  const size_t written = g_mime_encoding_quoted_encode_step(in, n, out, &state, &save);
  g_mime_encoding_quoted_encode_close(nullptr, 0, out + written, &state, &save);
  return true;
}

bool gmime_quoted_decode(const uint8_t* in, size_t n, uint8_t* out) {
  int state = 0;
  guint32 save = 0;
  g_mime_encoding_quoted_decode_step(in, n, out, &state, &save);
  return true;
}

bool curl_escape(const uint8_t* in, size_t n, uint8_t*) {
  // A length of 0 tells libcurl to measure a terminated string.
  char* escaped = curl_easy_escape(curl_handle(), n > 0 ? as_chars(in) : "", static_cast<int>(n));
  const bool made = escaped != nullptr;
  curl_free(escaped);
  return made;
}

bool curl_unescape(const uint8_t* in, size_t n, uint8_t*) {
  int length = 0;
  char* unescaped =
      curl_easy_unescape(curl_handle(), n > 0 ? as_chars(in) : "", static_cast<int>(n), &length);
  const bool made = unescaped != nullptr;
  curl_free(unescaped);
  return made;
}

}  // namespace bench::peers
