/*
 * Builds each kind of benchmark stream once and hands out pointers to its start. A call to input()
 * looks the kind up in a cache and, on a miss, has make_stream build it at the full length held in
 * g_largest. An encoded kind calls input() again for its source kind, so one request can fill two
 * cache entries. The largest size has to be set before a kind is first asked for, because a stream
 * keeps the length it was made with. Nothing is evicted, so the returned pointers stay good until
 * the process ends.
 */
#include "bench/inputs.h"

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/line_wrapped_base64.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"

namespace bench {
namespace {

using Stream = std::vector<uint8_t>;

// Stays 0 until set_largest_input runs, so a request for one byte or more before that aborts in
// input().
size_t g_largest = 0;

// One seed per kind keeps every stream the same from run to run and machine to machine.
std::mt19937 generator_for(InputKind kind) { return std::mt19937(0x5eed0000u + static_cast<unsigned>(kind)); }

Stream random_bytes(size_t n, std::mt19937& random) {
  Stream out(n);
  // One 32-bit draw gives one byte, taken from the top eight bits: a draw of 0xAB123456 becomes
  // 0xAB.
  for (uint8_t& b : out) b = static_cast<uint8_t>(random() >> 24);
  return out;
}

// Words picked from `words`, separated by spaces, in lines of `words_per_line` words ended by
// `line_end`, up to n bytes.
Stream text_of_words(size_t n, std::mt19937& random, const std::vector<std::string_view>& words,
                     std::uniform_int_distribution<int> words_per_line, std::string_view line_end) {
  Stream out;
  // The loop can overshoot n by nearly one line, and the spare room covers that without a
  // reallocation. The longest mail line is 45 words of 10 bytes, 44 spaces and CR LF, which is 496
  // bytes.
  out.reserve(n + 512);
  // The list must not be empty, or the upper bound would wrap around to the largest size_t.
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  while (out.size() < n) {
    const int count = words_per_line(random);
    for (int w = 0; w < count; ++w) {
      // Spaces go between words only, so a line of 3 words holds 2 spaces and none before its line
      // end.
      if (w > 0) out.push_back(' ');
      const std::string_view word = words[pick(random)];
      out.insert(out.end(), word.begin(), word.end());
    }
    out.insert(out.end(), line_end.begin(), line_end.end());
  }
  // Drops the overshoot so that the length is exactly n. The cut falls wherever n does, possibly
  // inside a word, a multi-byte character or a CR LF pair.
  out.resize(n);
  return out;
}

Stream mail_text(size_t n, std::mt19937& random) {
  // Mostly ASCII prose; a few accented words, a euro sign, a dash and an "=" or "." now and then,
  // as a mail body has them. 3 to 45 words a line gives lines from a dozen to about 300 bytes.
  static const std::vector<std::string_view> words = {
      "the",     "of",        "and",    "to",       "a",       "in",       "is",         "that",
      "for",     "it",        "as",     "with",     "was",     "on",       "be",         "at",
      "by",      "this",      "have",   "from",     "or",      "one",      "had",        "not",
      "but",     "what",      "all",    "were",     "when",    "we",       "there",      "can",
      "an",      "your",      "which",  "their",    "said",    "if",       "do",         "will",
      "each",    "about",     "how",    "up",       "out",     "them",     "then",       "she",
      "many",    "some",      "so",     "meeting",  "invoice", "attached", "please",     "regards,",
      "Thanks!", "tomorrow.", "report", "schedule", "(draft)", "10:30",    "2024-06-01", "Q3",
      "50%",     "x=3",       "e.g.",   "café",     "naïve",   "Grüße",    "Zürich",     "señor",
      "€40",     "—",         "déjà",   "Ærø",      "Łódź",    "résumé",   "\"quoted\"", "it's"};
  return text_of_words(n, random, words, std::uniform_int_distribution<int>(3, 45), "\r\n");
}

// Groups of one to eight words are closed by "&". Spaces, "&" and other characters that need
// escaping therefore turn up among plain letters, which gives a URL encoder both cases.
Stream query_value(size_t n, std::mt19937& random) {
  static const std::vector<std::string_view> words = {"red",
                                                      "running",
                                                      "shoes",
                                                      "size",
                                                      "42",
                                                      "&",
                                                      "up",
                                                      "under",
                                                      "$100",
                                                      "john.smith@example.com",
                                                      "2024-05-01T10:00:00Z",
                                                      "/docs/index.html",
                                                      "C++",
                                                      "what",
                                                      "is",
                                                      "a",
                                                      "url?",
                                                      "50/50",
                                                      "price<=20",
                                                      "new",
                                                      "york",
                                                      "hotels",
                                                      "near",
                                                      "me",
                                                      "v1.2.3",
                                                      "user_id",
                                                      "a+b=c",
                                                      "#tag",
                                                      "O'Brien"};
  return text_of_words(n, random, words, std::uniform_int_distribution<int>(1, 8), "&");
}

// The line end is a single space, so the result is one unbroken run of words with no line
// structure.
Stream utf8_text(size_t n, std::mt19937& random) {
  static const std::vector<std::string_view> words = {
      "Ελληνικά", "κείμενο",  "Русский", "текст",     "日本語",  "のテキスト", "中文", "文本",
      "한국어",   "français", "español", "português", "Ünïcödé", "😀",          "🚀",    "✓",
      "naïve",    "café",     "straße",  "Ärger",     "ça",      "va",         "déjà", "vu"};
  return text_of_words(n, random, words, std::uniform_int_distribution<int>(2, 12), " ");
}

// The encoding of the source kind, cut to n bytes: encodings never get shorter than their source.
Stream encoded(size_t n, InputKind source, uint64_t (*count)(const uint8_t*, size_t),
               void (*write)(const uint8_t*, size_t, uint8_t*)) {
  // This reads the cached source stream, the same one that the benchmarks of the source kind use.
  // The encoded text is thus the encoding of bytes that input() also hands out.
  const uint8_t* in = input(source, n);
  Stream out(count(in, n));
  write(in, n, out.data());
  // Keeps the front part of the encoding. Unwrapped Base64 turns 3 bytes into 4 characters, so the
  // first 64 characters stand for the first 48 source bytes.
  out.resize(n);
  return out;
}

Stream make_stream(InputKind kind, size_t n) {
  // Only the four plain kinds draw from this generator. The encoded kinds get their randomness
  // from the source stream, which has its own seed.
  std::mt19937 random = generator_for(kind);
  namespace qp = codecs::quoted_printable;
  namespace url = codecs::url_component;
  switch (kind) {
    case InputKind::kRandomBytes: return random_bytes(n, random);
    case InputKind::kMailText: return mail_text(n, random);
    case InputKind::kQueryValue: return query_value(n, random);
    case InputKind::kUtf8Text: return utf8_text(n, random);
    case InputKind::kBase64OfRandom:
      return encoded(n, InputKind::kRandomBytes, base64_encoded_size<0>, base64_encode<0>);
    case InputKind::kBase64LinesOfRandom:
      return encoded(n, InputKind::kRandomBytes, base64_encoded_size<76>, base64_encode<76>);
    case InputKind::kQuotedPrintableOfMail:
      return encoded(n, InputKind::kMailText, qp::encoded_size, qp::encode);
    case InputKind::kUrlEncodedQueryValue:
      return encoded(n, InputKind::kQueryValue, url::encoded_size, url::encode);
    case InputKind::kUrlEncodedUtf8Text:
      return encoded(n, InputKind::kUtf8Text, url::encoded_size, url::encode);
    case InputKind::kUrlEncodedRandomBytes:
      return encoded(n, InputKind::kRandomBytes, url::encoded_size, url::encode);
  }
  // Reached only by a value that matches no case. Leaving out a default label lets compiler switch
  // warnings point at an enumerator added without a case.
  std::abort();
}

}  // namespace

void set_largest_input(size_t n) { g_largest = n; }

const uint8_t* input(InputKind kind, size_t n) {
  static std::map<InputKind, Stream> streams;
  // Handing out a pointer to fewer than n bytes would let the caller read past the end, so an
  // oversized request stops the program.
  if (n > g_largest) std::abort();
  auto it = streams.find(kind);
  if (it == streams.end()) {
    // Always built at g_largest, whatever n was asked for, so later requests of other sizes need
    // no rebuild. For an encoded kind, make_stream inserts the source stream first; map nodes do
    // not move, so pointers already handed out survive both insertions.
    it = streams.emplace(kind, make_stream(kind, g_largest)).first;
  }
  return it->second.data();
}

}  // namespace bench
