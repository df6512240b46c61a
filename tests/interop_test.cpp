// Our encodings read by other implementations of the same formats, and theirs read by ours: the
// packaged OpenSSL, GLib, GMime and libcurl, each called as its own users call it, over random
// bytes and text. Base64 goes through each peer's own line handling (OpenSSL's 64 characters and
// LF, GLib's 76 and LF) and ours at widths 0, 64 and 76.
#include <curl/curl.h>
#include <glib.h>
#include <gmime/gmime-encodings.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/plugin_fixture.h"

namespace {

using Bytes = std::string;

const uint8_t* bytes_of(const Bytes& in) { return reinterpret_cast<const uint8_t*>(in.data()); }
Bytes text_of(const std::vector<uint8_t>& out, size_t n) {
  return Bytes(reinterpret_cast<const char*>(out.data()), n);
}

// Room for any of these peers' output for an input of n bytes.
std::vector<uint8_t> output_room(size_t n) { return std::vector<uint8_t>(4 * n + 128); }

Bytes openssl_encode_block(const Bytes& in) {
  std::vector<uint8_t> out = output_room(in.size());
  return text_of(out, EVP_EncodeBlock(out.data(), bytes_of(in), static_cast<int>(in.size())));
}

// 64 characters and LF per line.
Bytes openssl_encode_lines(const Bytes& in) {
  std::vector<uint8_t> out = output_room(in.size());
  const std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> ctx(EVP_ENCODE_CTX_new(),
                                                                       EVP_ENCODE_CTX_free);
  EVP_EncodeInit(ctx.get());
  int written = 0, last = 0;
  if (!in.empty())
    EVP_EncodeUpdate(ctx.get(), out.data(), &written, bytes_of(in), static_cast<int>(in.size()));
  EVP_EncodeFinal(ctx.get(), out.data() + written, &last);
  return text_of(out, written + last);
}

// Whole groups without line breaks; the block decoder counts the bytes the padding stands for.
Bytes openssl_decode_block(const Bytes& text) {
  std::vector<uint8_t> out = output_room(text.size());
  const int written = EVP_DecodeBlock(out.data(), bytes_of(text), static_cast<int>(text.size()));
  if (written < 0) return "(rejected)";
  const size_t last_character = text.find_last_not_of('=');
  const size_t padding = last_character == Bytes::npos ? text.size() : text.size() - last_character - 1;
  return text_of(out, written - padding);
}

Bytes openssl_decode_lines(const Bytes& text) {
  std::vector<uint8_t> out = output_room(text.size());
  const std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> ctx(EVP_ENCODE_CTX_new(),
                                                                       EVP_ENCODE_CTX_free);
  EVP_DecodeInit(ctx.get());
  int written = 0, last = 0;
  if (EVP_DecodeUpdate(ctx.get(), out.data(), &written, bytes_of(text), static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), out.data() + written, &last) < 0)
    return "(rejected)";
  return text_of(out, written + last);
}

Bytes glib_encode(const Bytes& in, gboolean break_lines) {
  std::vector<uint8_t> out = output_room(in.size());
  gint state = 0, save = 0;
  auto* text = reinterpret_cast<gchar*>(out.data());
  gsize written = g_base64_encode_step(bytes_of(in), in.size(), break_lines, text, &state, &save);
  written += g_base64_encode_close(break_lines, text + written, &state, &save);
  return text_of(out, written);
}
Bytes glib_encode_unbroken(const Bytes& in) { return glib_encode(in, FALSE); }
// 76 characters and LF per line.
Bytes glib_encode_lines(const Bytes& in) { return glib_encode(in, TRUE); }

Bytes glib_decode(const Bytes& text) {
  std::vector<uint8_t> out = output_room(text.size());
  gint state = 0;
  guint save = 0;
  return text_of(out, g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save));
}

// GMime's own start state and flush, as its filters use them.
Bytes gmime_quoted(GMimeEncoding state, const Bytes& in) {
  std::vector<uint8_t> out(g_mime_encoding_outlen(&state, in.size()) + 16);
  auto* text = reinterpret_cast<char*>(out.data());
  return text_of(out, g_mime_encoding_flush(&state, in.data(), in.size(), text));
}

Bytes gmime_quoted_encode(const Bytes& in) {
  GMimeEncoding state;
  g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return gmime_quoted(state, in);
}

Bytes gmime_quoted_decode(const Bytes& text) {
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return gmime_quoted(state, text);
}

CURL* curl_handle() {
  static const std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  return handle.get();
}

// libcurl takes a length of 0 to mean a terminated string, which the empty string also is.
Bytes curl_escape(const Bytes& in) {
  char* escaped = curl_easy_escape(curl_handle(), in.c_str(), static_cast<int>(in.size()));
  Bytes text = escaped != nullptr ? Bytes(escaped) : "(failed)";
  curl_free(escaped);
  return text;
}

Bytes curl_unescape(const Bytes& text) {
  int length = 0;
  char* bytes = curl_easy_unescape(curl_handle(), text.c_str(), static_cast<int>(text.size()), &length);
  Bytes out = bytes != nullptr ? Bytes(bytes, length) : "(failed)";
  curl_free(bytes);
  return out;
}

// Random bytes at lengths around the group, line and vector sizes, and text with line breaks of
// both kinds, blanks before them, dots, equals signs and multi-byte characters.
std::vector<Bytes> inputs() {
  std::vector<Bytes> all;
  std::mt19937 random(20261224);
  for (size_t n : {0, 1, 2, 3, 4, 31, 32, 33, 47, 48, 57, 58, 63, 64, 65, 100, 1000, 4099}) {
    Bytes bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    all.push_back(bytes);
  }
  const Bytes text =
      "Dear reader,\r\nthe price is 5 = 2 + 3 \r\n.\r\nA line that goes on and on past the width of any "
      "mail line, with tabs\tand trailing blanks \t\r\nUTF-8: na\xc3\xafve caf\xc3\xa9 \xe2\x82\xac 100 "
      "\xf0\x9f\x98\x80\nUnix line end\nand a query: a=1&b=two words&c=%41~_-.\n";
  Bytes long_text;
  while (long_text.size() < 5000) long_text += text;
  all.push_back(text);
  all.push_back(long_text);
  all.push_back(Bytes(200, ' ') + "x" + Bytes(90, '.') + "\r\n" + Bytes(100, '='));
  return all;
}

struct OursThenPeer {
  const char* peer;
  const char* method;
  int line_wrap;
  Bytes (*peer_decode)(const Bytes&);
};

const OursThenPeer kOursThenPeer[] = {
    {"OpenSSL EVP_DecodeBlock", "EncodeBase64", 0, openssl_decode_block},
    {"OpenSSL EVP_DecodeUpdate", "EncodeBase64", 0, openssl_decode_lines},
    {"OpenSSL EVP_DecodeUpdate", "EncodeBase64", 64, openssl_decode_lines},
    {"OpenSSL EVP_DecodeUpdate", "EncodeBase64", 76, openssl_decode_lines},
    {"GLib g_base64_decode_step", "EncodeBase64", 0, glib_decode},
    {"GLib g_base64_decode_step", "EncodeBase64", 64, glib_decode},
    {"GLib g_base64_decode_step", "EncodeBase64", 76, glib_decode},
    {"GMime quoted-printable decoder", "EncodeQuotedPrintable", 0, gmime_quoted_decode},
    {"libcurl curl_easy_unescape", "EncodeURLComponent", 0, curl_unescape},
};

Bytes unchanged(const Bytes& in) { return in; }

// GMime's encoder writes the line breaks of the data as LF alone, as its filters hand mail text on.
Bytes cr_lf_as_lf(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size(); ++i)
    if (!(in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')) out += in[i];
  return out;
}

struct PeerThenOurs {
  const char* peer;
  Bytes (*peer_encode)(const Bytes&);
  const char* method;
  Bytes (*kept_by_peer)(const Bytes&) = unchanged;
};

const PeerThenOurs kPeerThenOurs[] = {
    {"OpenSSL EVP_EncodeBlock", openssl_encode_block, "DecodeBase64"},
    {"OpenSSL EVP_EncodeUpdate", openssl_encode_lines, "DecodeBase64"},
    {"GLib g_base64_encode_step", glib_encode_unbroken, "DecodeBase64"},
    {"GLib g_base64_encode_step with line breaks", glib_encode_lines, "DecodeBase64"},
    {"GMime quoted-printable encoder", gmime_quoted_encode, "DecodeQuotedPrintable", cr_lf_as_lf},
    {"libcurl curl_easy_escape", curl_escape, "DecodeURLComponent"},
};

using InteropTest = EnteredPluginTest;

TEST_F(InteropTest, PeersDecodeOurEncodingsToTheInput) {
  for (const Bytes& input : inputs()) {
    for (const OursThenPeer& row : kOursThenPeer) {
      SCOPED_TRACE(std::string(row.method) + " " + std::to_string(row.line_wrap) + ", then " + row.peer +
                   ", on " + std::to_string(input.size()) + " bytes");
      const Result encoded = call(row.method, input, {row.line_wrap});
      ASSERT_FALSE(encoded.nil);
      EXPECT_EQ(row.peer_decode(encoded.bytes), input) << testing::PrintToString(encoded.bytes);
    }
  }
}

TEST_F(InteropTest, WeDecodePeerEncodingsToTheInput) {
  for (const Bytes& input : inputs()) {
    for (const PeerThenOurs& row : kPeerThenOurs) {
      SCOPED_TRACE(std::string(row.peer) + ", then " + row.method + ", on " + std::to_string(input.size()) +
                   " bytes");
      const Bytes encoded = row.peer_encode(input);
      const Result decoded = call(row.method, encoded);
      ASSERT_FALSE(decoded.nil);
      EXPECT_EQ(decoded.bytes, row.kept_by_peer(input)) << testing::PrintToString(encoded);
    }
  }
}

}  // namespace
