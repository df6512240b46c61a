// Every transform on every input kind and size, against memcpy, the reference walk, packaged
// peers, the whole method call on a host whose calls cost next to nothing, and the least any
// plug-in could cost there, all in one run so that the rows can be read as ratios. `--quick` runs each
// benchmark once on the small sizes only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/inputs.h"
#include "bench/lean_host.h"
#include "bench/line_wrapped_base64.h"
#include "bench/peers.h"
#include "bench/plugin_host.h"
#include "codecs/quoted_printable.h"
#include "codecs/url_component.h"
#include "reference/walks.h"

namespace bench {
namespace {

// The codec, the reference walk and the plug-in method for one job. The write function gets no
// capacity, so count must give exactly the number of bytes that write stores: buffers are sized
// from it alone.
struct Transform {
  const char* name;
  const char* method;
  // Decoders hand their result to the host's DefineEncoding; encoders tag it ASCII.
  bool ends_in_define_encoding;
  // The method's second word: the line width for EncodeBase64, a nil encoding for decoders.
  uint32_t method_argument;
  uint64_t (*count)(const uint8_t*, size_t);
  void (*write)(const uint8_t*, size_t, uint8_t*);
  // Takes two calls: a null out gives the length, then a buffer of that length is filled.
  size_t (*reference)(const uint8_t*, size_t, uint8_t*);
};

// Peers take no part in outputs_agree, so one with another output format still gets its row. A
// false from run skips that row at that size.
struct Peer {
  const char* name;
  bool (*run)(const uint8_t*, size_t, uint8_t*);
};

struct Input {
  const char* name;
  InputKind kind;
};

// Holds copies of its transform and peers, so a group's transform is recognised by its function
// pointers, not by the address of the constant it came from.
struct Group {
  Transform transform;
  Input input;
  std::vector<Peer> peers;
};

namespace qp = codecs::quoted_printable;
namespace url = codecs::url_component;

// The width stands in the template arguments and again in method_argument, and both must agree, or
// the method is checked against other line lengths. 64 bytes make 22 groups, 88 characters, plus
// one CR LF after the 19th group: 90 bytes.
const Transform kBase64Encode76 = {
    "base64-encode-76",         "EncodeBase64", false, 76, base64_encoded_size<76>, base64_encode<76>,
    reference_base64_encode<76>};
// Width 0 writes no breaks, so the same 64 bytes give 88.
const Transform kBase64Encode0 = {
    "base64-encode-0",         "EncodeBase64", false, 0, base64_encoded_size<0>, base64_encode<0>,
    reference_base64_encode<0>};
const Transform kBase64Decode = {
    "base64-decode",        "DecodeBase64",          true, 0, codecs::base64::decoded_size,
    codecs::base64::decode, reference::base64_decode};
const Transform kQpEncode = {"qp-encode", "EncodeQuotedPrintable",           false, 0, qp::encoded_size,
                             qp::encode,  reference::quoted_printable_encode};
const Transform kQpDecode = {"qp-decode", "DecodeQuotedPrintable",           true, 0, qp::decoded_size,
                             qp::decode,  reference::quoted_printable_decode};
const Transform kUrlEncode = {"url-encode", "EncodeURLComponent", false, 0, url::encoded_size,
                              url::encode,  reference::url_encode};
const Transform kUrlDecode = {"url-decode", "DecodeURLComponent", true, 0, url::decoded_size,
                              url::decode,  reference::url_decode};

const Peer kOpensslEncodeUpdate = {"openssl-EVP_EncodeUpdate", peers::openssl_encode_update};
const Peer kOpensslEncodeBlock = {"openssl-EVP_EncodeBlock", peers::openssl_encode_block};
const Peer kOpensslDecodeUpdate = {"openssl-EVP_DecodeUpdate", peers::openssl_decode_update};
const Peer kOpensslDecodeBlock = {"openssl-EVP_DecodeBlock", peers::openssl_decode_block};
const Peer kGlibEncodeLines = {"glib-g_base64_encode_step-lines", peers::glib_encode_lines};
const Peer kGlibEncode = {"glib-g_base64_encode_step", peers::glib_encode};
const Peer kGlibDecode = {"glib-g_base64_decode_step", peers::glib_decode};
const Peer kGmimeEncode = {"gmime-quoted_encode_step", peers::gmime_quoted_encode};
const Peer kGmimeDecode = {"gmime-quoted_decode_step", peers::gmime_quoted_decode};
const Peer kCurlEscape = {"curl_easy_escape", peers::curl_escape};
const Peer kCurlUnescape = {"curl_easy_unescape", peers::curl_unescape};

// The registered benchmarks keep pointers into this vector until they run, so it is built once and
// must not change afterwards.
const std::vector<Group>& groups() {
  // A decoder's size counts encoded bytes, and its input may stop inside a group: 3 Base64
  // characters decode to 2 bytes.
  static const std::vector<Group> all = {
      {kBase64Encode76, {"random", InputKind::kRandomBytes}, {kOpensslEncodeUpdate, kGlibEncodeLines}},
      {kBase64Encode0, {"random", InputKind::kRandomBytes}, {kOpensslEncodeBlock, kGlibEncode}},
      {kBase64Decode,
       {"lines-76-crlf", InputKind::kBase64LinesOfRandom},
       {kOpensslDecodeUpdate, kGlibDecode}},
      {kBase64Decode, {"unwrapped", InputKind::kBase64OfRandom}, {kOpensslDecodeBlock, kGlibDecode}},
      {kQpEncode, {"mail-text", InputKind::kMailText}, {kGmimeEncode}},
      {kQpEncode, {"random", InputKind::kRandomBytes}, {kGmimeEncode}},
      {kQpDecode, {"encoded-mail-text", InputKind::kQuotedPrintableOfMail}, {kGmimeDecode}},
      {kUrlEncode, {"query-value", InputKind::kQueryValue}, {kCurlEscape}},
      {kUrlEncode, {"utf8-text", InputKind::kUtf8Text}, {kCurlEscape}},
      {kUrlEncode, {"random", InputKind::kRandomBytes}, {kCurlEscape}},
      {kUrlDecode, {"encoded-query-value", InputKind::kUrlEncodedQueryValue}, {kCurlUnescape}},
      {kUrlDecode, {"encoded-utf8-text", InputKind::kUrlEncodedUtf8Text}, {kCurlUnescape}},
      {kUrlDecode, {"encoded-random", InputKind::kUrlEncodedRandomBytes}, {kCurlUnescape}},
  };
  return all;
}

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;
// Both lists must end in their largest size, because main passes back() to set_largest_input. 256
// and 1024 lie on either side of the Base64 decoder's kShortText, 320.
const std::vector<size_t> kSizes = {0, 1, 3, 16, 64, 256, kKiB, 64 * kKiB, kMiB, 16 * kMiB};
const std::vector<size_t> kQuickSizes = {0, 1, 3, 16, 64, 256};

using Bytes = std::vector<uint8_t>;

// The codec's own bytes: what outputs_agree compares the others with, and the ready result that
// run_floor copies.
Bytes core_output(const Transform& t, const uint8_t* in, size_t n) {
  Bytes out(t.count(in, n));
  t.write(in, n, out.data());
  return out;
}

// The reference walk, the method through the audited host and the method on the lean host must
// give the codec's bytes, or the rows would not be doing the same job.
bool outputs_agree(const std::vector<size_t>& sizes) {
  // A mismatch clears this but does not stop the loops, so one run reports every disagreement.
  bool agree = true;
  for (const Group& g : groups()) {
    const Transform& t = g.transform;
    // Looked up once per group; a method name that is not registered ends the process here.
    const MethodRoutine routine = LeanHost::instance().routine(t.method);
    for (size_t n : sizes) {
      const uint8_t* in = input(g.input.kind, n);
      const Bytes expected = core_output(t, in, n);
      Bytes walked(t.reference(in, n, nullptr));
      // The counting call above sized the buffer, so a different length here means the walk's two
      // modes disagree. At size 0 data() may be null, which merely counts again and gives 0.
      const size_t written = t.reference(in, n, walked.data());
      const auto report = [&](const char* what) {
        std::fprintf(stderr, "%s/%s at %zu bytes: %s differs from the codec\n", t.name, g.input.name, n,
                     what);
        agree = false;
      };
      if (written != walked.size() || walked != expected) report("the reference walk");
      bool faultless = false;
      // The returned string has two meanings: the result when faultless comes back true, otherwise
      // the text of the faults. It is therefore compared with the codec's bytes only in the first
      // case.
      const std::string called =
          PluginHost::instance().audited_result(t.method, in, n, t.method_argument, &faultless);
      if (!faultless) {
        std::fprintf(stderr, "%s/%s at %zu bytes: the host audit found %s\n", t.name, g.input.name, n,
                     called.c_str());
        agree = false;
      } else if (called != std::string(expected.begin(), expected.end())) {
        report("the method's result");
      }
      LeanHost& lean = LeanHost::instance();
      MIVOstringStruct* data = lean.make_string(in, n);
      MIVOstringStruct* result = routine(data, t.method_argument);
      // The null test must come first, since bytes() reads the string.
      if (result == nullptr || LeanHost::bytes(result) != std::string(expected.begin(), expected.end()))
        report("the method's result on the lean host");
      // The caller owns both strings; each is released once per size, the result only if there is
      // one.
      if (result != nullptr) lean.release(result);
      lean.release(data);
    }
  }
  return agree;
}

void count_bytes(benchmark::State& state, size_t n) {
  // Must run after the timing loop, as the iteration count is 0 before it. The rate is in input
  // bytes for every row, whatever the output length: 1000 iterations at 64 bytes count as 64000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void run_memcpy(benchmark::State& state, const uint8_t* in, size_t n) {
  Bytes out(n);
  for (auto _ : state) {
    std::memcpy(out.data(), in, n);
    // Without this and the clobber below, the compiler could drop copies that nobody reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void run_core(benchmark::State& state, const Transform& t, const uint8_t* in, size_t n) {
  // Allocated before the loop, so the row times the codec and not the allocator.
  Bytes out(t.count(in, n));
  for (auto _ : state) {
    // The count is repeated in each iteration because sizing the result is part of the job; the
    // write alone would flatter transforms whose count has to read the input.
    const uint64_t size = t.count(in, n);
    benchmark::DoNotOptimize(size);
    t.write(in, n, out.data());
    benchmark::ClobberMemory();
  }
}

void run_reference(benchmark::State& state, const Transform& t, const uint8_t* in, size_t n) {
  Bytes out(t.reference(in, n, nullptr));
  for (auto _ : state) {
    // Counts and then writes, like run_core, so that the two rows compare the same two steps.
    const size_t size = t.reference(in, n, nullptr);
    benchmark::DoNotOptimize(size);
    t.reference(in, n, out.data());
    benchmark::ClobberMemory();
  }
}

void run_peer(benchmark::State& state, const Peer& peer, const uint8_t* in, size_t n) {
  // Peers are given no capacity either, so the buffer has room for the largest output: 1280 bytes
  // for an input of 64.
  Bytes out(peers::output_capacity(n));
  // One untimed call finds out whether the library takes the input. EVP_DecodeBlock wants whole
  // groups of 4, so its rows at sizes 1 and 3 end here as skipped, while 16 is timed.
  if (!peer.run(in, n, out.data())) {
    state.SkipWithError("the peer rejects this input");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(peer.run(in, n, out.data()));
    benchmark::ClobberMemory();
  }
}

void run_method(benchmark::State& state, const Transform& t, const uint8_t* in, size_t n) {
  LeanHost& host = LeanHost::instance();
  const MethodRoutine routine = host.routine(t.method);
  MIVOstringStruct* data = host.make_string(in, n);
  // Each result goes back to the pool before the next call; otherwise every iteration would need
  // another string and the row would include making it.
  for (auto _ : state) host.release(routine(data, t.method_argument));
  host.release(data);
}

void run_floor(benchmark::State& state, const Transform& t, const uint8_t* in, size_t n) {
  LeanHost& host = LeanHost::instance();
  MIVOstringStruct* data = host.make_string(in, n);
  // Computed once outside the loop, so that the floor pays for copying the result but not for
  // producing it.
  const Bytes result = core_output(t, in, n);
  for (auto _ : state)
    host.release(host.floor_call(data, result.data(), result.size(), t.ends_in_define_encoding));
  host.release(data);
}

// The Base64 decoder's two passes apart: the count that sizes the result, and the writing pass.
void run_count_pass(benchmark::State& state, const Transform& t, const uint8_t* in, size_t n) {
  // For wrapped text this pass must step over the line ends: 256 bytes of 76-character lines hold
  // 250 alphabet characters, which decode to 187 bytes.
  for (auto _ : state) benchmark::DoNotOptimize(t.count(in, n));
}

void run_write_pass(benchmark::State& state, const Transform& t, const uint8_t* in, size_t n) {
  // The count that sizes the buffer runs once, outside the timing, so this row leaves out what the
  // count-pass row measures.
  Bytes out(t.count(in, n));
  for (auto _ : state) {
    t.write(in, n, out.data());
    benchmark::ClobberMemory();
  }
}

// Names read transform/input/row/size; bench/report.py splits them on "/".
template <class Run>
void add(const Group& g, const std::string& row, const std::vector<size_t>& sizes, bool quick, Run run) {
  for (size_t n : sizes) {
    // For example base64-encode-76/random/core/64.
    const std::string name =
        std::string(g.transform.name) + "/" + g.input.name + "/" + row + "/" + std::to_string(n);
    const InputKind kind = g.input.kind;
    // The lambda runs long after add has returned, so it captures run, kind and n by value. The
    // input is fetched before the runner starts its timing loop, so making the stream is not
    // timed.
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [run, kind, n](benchmark::State& state) {
      run(state, input(kind, n), n);
      count_bytes(state, n);
    });
    // A fixed count turns off the search for a long enough run; the timings then mean little, but
    // every row is exercised.
    if (quick) b->Iterations(1);
  }
}

void register_benchmarks(const std::vector<size_t>& sizes, bool quick) {
  for (const Group& g : groups()) {
    // Points into the static vector of groups(), as the peer pointers below do, and so stays valid
    // until the benchmarks run.
    const Transform* t = &g.transform;
    add(g, "memcpy", sizes, quick, run_memcpy);
    add(g, "core", sizes, quick,
        [t](benchmark::State& s, const uint8_t* in, size_t n) { run_core(s, *t, in, n); });
    add(g, "reference", sizes, quick,
        [t](benchmark::State& s, const uint8_t* in, size_t n) { run_reference(s, *t, in, n); });
    for (const Peer& peer : g.peers) {
      const Peer* p = &peer;
      add(g, p->name, sizes, quick,
          [p](benchmark::State& s, const uint8_t* in, size_t n) { run_peer(s, *p, in, n); });
    }
    // Compares the function pointer because the group holds a copy of kBase64Decode. Both Base64
    // decoding groups match, the wrapped and the unwrapped one.
    if (t->write == kBase64Decode.write) {
      add(g, "count-pass", sizes, quick,
          [t](benchmark::State& s, const uint8_t* in, size_t n) { run_count_pass(s, *t, in, n); });
      add(g, "write-pass", sizes, quick,
          [t](benchmark::State& s, const uint8_t* in, size_t n) { run_write_pass(s, *t, in, n); });
    }
    add(g, "method", sizes, quick,
        [t](benchmark::State& s, const uint8_t* in, size_t n) { run_method(s, *t, in, n); });
    add(g, "floor", sizes, quick,
        [t](benchmark::State& s, const uint8_t* in, size_t n) { run_floor(s, *t, in, n); });
  }
}

// Takes `flag` out of argv, so that Google Benchmark sees only its own flags.
bool take_flag(int& argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == flag) {
      // Shifts the null pointer at argv[argc] down too, so the shortened list is still terminated.
      for (int k = i; k < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  // Must come before benchmark::Initialize, which leaves this flag in place, and
  // ReportUnrecognizedArguments would then end the run.
  const bool quick = take_flag(argc, argv, "--quick");
  const std::vector<size_t>& sizes = quick ? kQuickSizes : kSizes;
  // Must precede the first input() call, because the streams get their length on first use.
  set_largest_input(sizes.back());
  // The largest size would take the reference walks long; agreement up to 1 MiB shows the same.
  std::vector<size_t> checked_sizes;
  for (size_t n : sizes)
    if (n <= kMiB) checked_sizes.push_back(n);
  // A disagreement ends the run before anything is registered, so no timings appear for outputs
  // that differ.
  if (!outputs_agree(checked_sizes)) return 1;
  register_benchmarks(sizes, quick);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows; whatever is left is a mistake, such as a misspelt
  // filter flag.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
