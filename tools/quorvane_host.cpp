// quorvane-host: loads the plug-in into the stand-in host and uses it as host code would.
// kUsage below is the whole interface; the tool follows the conventions of the usual
// command-line encoders where they fit (--option=VALUE, FILE or "-" for standard input).
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "standin/host.h"

namespace {

// Both codes are spelled out in the exit status section of kUsage, so the text and the values have
// to change together.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// main passes this text to printf as the format, with the plug-in path for its single %s. A
// literal percent sign added here has to be written as %%.
constexpr char kUsage[] = R"(Usage: quorvane-host [OPTION]... list
  or:  quorvane-host [OPTION]... call METHOD [METHOD OPTION]... [FILE]
Loads the Quorvane plug-in into a stand-in host and uses it as host code would.

Commands:
  list              print the interface version the plug-in reported and the
                    declaration of every method it registered, in order
  call METHOD       pass the bytes of FILE to METHOD and write the bytes of its
                    result to standard output; with no FILE, or when FILE is -,
                    read standard input

Options:
  --plugin=PATH        load the plug-in file at PATH
                       (default: %s)
  --host-version=V     the host's version: a number, nan, or none for a host
                       without a version routine (default: 2008.05)
  --runtime            run as a built application, not the design environment
  --trace              print every lookup and host call to standard error
  -h, --help           print this help and exit
  --version            print the versions of the tool and of the plug-in file
An option's value may follow it as --option=VALUE or as --option VALUE.

Methods and their options:
  EncodeBase64 [--line-wrap=N]     lines of N characters, rounded down to a
                                   multiple of 4; below 4 no breaks (default: 76)
  DecodeBase64 [--encoding=NAME]
  EncodeQuotedPrintable
  DecodeQuotedPrintable [--encoding=NAME]
  EncodeURLComponent
  DecodeURLComponent [--encoding=NAME]
  NAME is US-ASCII, UTF-8, ISO-8859-1 or UTF-16LE (default: nil); the decoded
  bytes stay as they are, the host only tags them.

Output: the Base64 and quoted-printable encoders break lines with CR LF and add
no line break of their own at the end (Base64 ends with CR LF only when its last
line is full), so `base64 -d` of coreutils needs -i (--ignore-garbage) for it.

Exit status: 0 on success; 1 when the plug-in cannot be loaded, the method was
not registered, FILE or standard input cannot be read or is longer than a host
string (2147483647 bytes), memory runs out, standard output cannot be written,
the method returns nil or the host's audit finds a fault; 2 on bad use (an
unknown command, option, method or encoding, a missing or malformed value).
)";

// The longest text a host string holds: its length is a signed 32-bit number.
constexpr size_t kHostStringLimit = INT32_MAX;

// Returns the code it is given, so a caller can report and leave in one statement. Messages go to
// standard error because standard output carries the method's raw bytes.
int fail(int code, const std::string& message) {
  std::fprintf(stderr, "quorvane-host: %s\n", message.c_str());
  return code;
}

// "lineWrap" is set with "--line-wrap".
std::string option_for(const std::string& parameter) {
  std::string option = "--";
  for (char c : parameter) {
    if (c >= 'A' && c <= 'Z') {
      option += '-';
      option += static_cast<char>(c - 'A' + 'a');
    } else {
      option += c;
    }
  }
  return option;
}

// A decimal integer as written on a command line: an optional "-" and digits, nothing else.
struct ParsedInteger {
  bool decimal = false;
  std::optional<int32_t> value;  // nullopt when decimal but outside 32 bits
};
ParsedInteger parse_integer(std::string_view text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::invalid_argument || end != text.data() + text.size()) return {};
  if (error == std::errc::result_out_of_range) return {true, std::nullopt};
  return {true, value};
}

// A number as written on a command line: from_chars takes no blanks, "+" or "0x" prefix.
std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The plug-in installed beside the tool: the same relative place in the build tree and in an
// installed tree, wherever that tree was moved.
std::string default_plugin() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  // readlink adds no terminator and cuts a long path without an error, so a completely filled
  // buffer counts as possibly cut. The fallback is then relative to the current directory.
  if (length <= 0 || static_cast<size_t>(length) == self.size()) return QUORVANE_PLUGIN_FROM_TOOL;
  self.resize(static_cast<size_t>(length));
  // Keeps everything up to and including the last slash, so /opt/q/bin/tool gives /opt/q/bin/ with
  // the relative place appended.
  const std::string path = self.substr(0, self.rfind('/') + 1) + QUORVANE_PLUGIN_FROM_TOOL;
  // Shown without the "bin/.." detour when the file is there.
  char* resolved = realpath(path.c_str(), nullptr);
  // realpath fails when the file does not exist. The unresolved path is still returned, so help
  // and error messages have a path to show.
  if (resolved == nullptr) return path;
  const std::string plain = resolved;
  std::free(resolved);
  return plain;
}

// The command line, one argument at a time; an option's value comes from "--name=value" or from
// the next argument.
class Arguments {
 public:
  // Skips the program name, so the cursor starts at the first real argument.
  Arguments(int argc, char** argv) : args_(argv + 1, argv + argc) {}

  bool done() const { return next_ == args_.size(); }
  // Like take(), needs an argument at the cursor; callers test done() or at_option() first.
  const std::string& peek() const { return args_[next_]; }
  std::string take() { return args_[next_++]; }
  // An option of the tool or of a method; "-" alone names standard input.
  bool at_option() const { return !done() && peek().size() > 1 && peek()[0] == '-'; }

  // Takes the option at the cursor and splits off an attached value.
  std::string take_option() {
    whole_option_ = peek();
    std::string option = take();
    const size_t equals = option.find('=');
    if (equals != std::string::npos) {
      attached_ = option.substr(equals + 1);
      option.resize(equals);
    } else {
      attached_.reset();
    }
    return option;
  }
  bool has_attached_value() const { return attached_.has_value(); }
  // The option just taken as it was written, value and all.
  const std::string& whole_option() const { return whole_option_; }
  // The value of the option just taken; nullopt when there is none.
  std::optional<std::string> value() {
    if (attached_) return std::exchange(attached_, std::nullopt);
    if (done()) return std::nullopt;
    return take();
  }

 private:
  std::vector<std::string> args_;
  size_t next_ = 0;
  std::optional<std::string> attached_;
  std::string whole_option_;
};

// A block from malloc.
struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};
using Block = std::unique_ptr<unsigned char[], FreeBlock>;

// What is left of `in` from its current offset, read once into one block from malloc, with
// `before` bytes free ahead of the bytes and `after` bytes behind them, so that the block can
// become a host string as it is. A regular file's block is sized from what is left of the file;
// for anything else (a pipe, a socket, a terminal), and for a file that turns out longer than its
// size (as /proc files do), the block grows by half as it fills, which realloc does for large
// blocks by moving their pages, not by copying. An error message when the bytes cannot be read,
// are more than `limit`, or there is no memory for them.
std::optional<std::string> read_rest(int in, const std::string& name, size_t before, size_t after,
                                     size_t limit, Block* block, size_t* length) {
  constexpr size_t kLeastGrowth = 64 * 1024;
  struct stat status;
  if (fstat(in, &status) != 0) return "cannot read " + name + ": " + std::strerror(errno);
  size_t room = kLeastGrowth;
  if (S_ISREG(status.st_mode)) {
    const off_t offset = lseek(in, 0, SEEK_CUR);
    const uint64_t left = offset >= 0 && offset < status.st_size ? uint64_t(status.st_size - offset) : 0;
    if (left > limit)
      return name + " is longer than the host's " + std::to_string(limit) + "-byte string limit";
    room = static_cast<size_t>(left) + 1;  // the read that finds the end needs a byte of room
  }
  block->reset(static_cast<unsigned char*>(std::malloc(before + room + after)));
  if (*block == nullptr) return "out of memory reading " + name;
  size_t got = 0;
  for (;;) {
    if (got == room) {
      if (room > limit)
        return name + " is longer than the host's " + std::to_string(limit) + "-byte string limit";
      const size_t grown = std::min(room + std::max(room / 2, kLeastGrowth), limit + 1);
      auto* moved = static_cast<unsigned char*>(std::realloc(block->get(), before + grown + after));
      if (moved == nullptr) return "out of memory reading " + name;
      block->release();
      block->reset(moved);
      room = grown;
    }
    const ssize_t n = read(in, block->get() + before + got, std::min<size_t>(room - got, SSIZE_MAX));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return "cannot read " + name + ": " + std::strerror(errno);
    }
    got += static_cast<size_t>(n);
  }
  // A grown block gives back what it did not fill; if it cannot, it stays as it is.
  if (auto* fitted = static_cast<unsigned char*>(std::realloc(block->get(), before + got + after))) {
    block->release();
    block->reset(fitted);
  }
  *length = got;
  return std::nullopt;
}

// The bytes of the file at `path`, read as read_rest reads them.
std::optional<std::string> read_file(const std::string& path, size_t before, size_t after, size_t limit,
                                     Block* block, size_t* length) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "cannot read " + path + ": " + std::strerror(errno);
  auto error = read_rest(in, path, before, after, limit, block, length);
  close(in);
  return error;
}

// The exit status once everything is written: output that could not be written (a full disk, a
// closed pipe) is a failure, not a success.
int finish_output(int status) {
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int error = errno;
  if (std::fclose(stdout) != 0 || !written)
    return fail(kFailure,
                std::string("cannot write standard output: ") + std::strerror(written ? errno : error));
  return status;
}

// The version the plug-in file carries in its "Quorvane" note, read from the file without loading
// it; an error message when there is none.
std::optional<std::string> plugin_version(const std::string& path, std::string* version) {
  Block block;
  size_t length = 0;
  if (auto error = read_file(path, 0, 0, kHostStringLimit, &block, &length)) return error;
  const std::string_view file(reinterpret_cast<const char*>(block.get()), length);
  const std::string no_note = path + " carries no Quorvane version note";
  auto fits = [&](uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  Elf32_Ehdr header;
  if (!fits(0, sizeof header)) return no_note;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_shentsize != sizeof(Elf32_Shdr))
    return no_note;
  for (unsigned s = 0; s < header.e_shnum; ++s) {
    Elf32_Shdr section;
    const uint64_t at = header.e_shoff + uint64_t{s} * sizeof section;
    if (!fits(at, sizeof section)) return no_note;
    std::memcpy(&section, file.data() + at, sizeof section);
    if (section.sh_type != SHT_NOTE || !fits(section.sh_offset, section.sh_size)) continue;
    // Notes follow one another, each name and description padded to 4 bytes.
    std::string_view notes(file.data() + section.sh_offset, section.sh_size);
    while (notes.size() >= sizeof(Elf32_Nhdr)) {
      Elf32_Nhdr note;
      std::memcpy(&note, notes.data(), sizeof note);
      const uint64_t name_space = (uint64_t{note.n_namesz} + 3) / 4 * 4;
      const uint64_t desc_space = (uint64_t{note.n_descsz} + 3) / 4 * 4;
      if (sizeof note + name_space + desc_space > notes.size()) break;
      const std::string_view name = notes.substr(sizeof note, note.n_namesz);
      const std::string_view desc = notes.substr(sizeof note + name_space, note.n_descsz);
      if (note.n_type == NT_VERSION && name == std::string_view("Quorvane", sizeof "Quorvane")) {
        *version = std::string(desc.substr(0, desc.find('\0')));
        return std::nullopt;
      }
      notes.remove_prefix(sizeof note + name_space + desc_space);
    }
  }
  return no_note;
}

int print_version(const std::string& plugin) {
  std::printf("quorvane-host %s\n", QUORVANE_VERSION);
  std::string version;
  if (auto error = plugin_version(plugin, &version)) {
    // Pushes out the tool's own version line before the error, so the two appear in order when
    // both streams go to one place.
    std::fflush(stdout);
    return fail(kFailure, *error);
  }
  std::printf("plug-in %s %s\n", plugin.c_str(), version.c_str());
  return finish_output(0);
}

// The host the command line asks for.
struct HostChoice {
  standin::HostSettings settings;
  std::string version_as_given = "2008.05";
};

std::string describe(const HostChoice& choice) {
  return "host version " + choice.version_as_given +
         (choice.settings.runtime_answer ? " in a built application" : " in the design environment");
}

int list(const standin::Host& host, const HostChoice& choice) {
  if (host.reported_interface_version) {
    std::printf("interface version %d\n", *host.reported_interface_version);
  } else {
    std::printf("interface version not reported\n");
  }
  for (const MIVOmethodDefinition* method : host.registered) std::printf("%s\n", method->declaration);
  if (host.registered.empty())
    std::fprintf(stderr, "quorvane-host: no methods registered for %s\n", describe(choice).c_str());
  return finish_output(0);
}

int call(standin::Host& host, const HostChoice& choice, const std::string& name, Arguments& args) {
  const MIVOmethodDefinition* method = host.registered_method(name);
  if (method == nullptr) {
    if (host.registered.empty())
      return fail(kFailure, "method " + name + " was not registered: the plug-in registers nothing for " +
                                describe(choice));
    return fail(kUsageError, "unknown method " + name);
  }
  const auto shape = standin::parse_declaration(method->declaration);
  standin::MethodArgument argument;
  if (shape->extra == standin::MethodShape::Extra::kInteger) {
    argument.integer = std::atoi(shape->extra_default.c_str());
  }
  const std::string extra_option =
      shape->extra != standin::MethodShape::Extra::kNone ? option_for(shape->extra_name) : "";
  std::optional<std::string> file;
  bool options_ended = false;
  while (!args.done()) {
    if (options_ended || !args.at_option()) {
      if (file) return fail(kUsageError, "extra operand " + args.peek() + " after " + *file);
      file = args.take();
      continue;
    }
    const std::string option = args.take_option();
    if (option == "--" && !args.has_attached_value()) {
      options_ended = true;
      continue;
    }
    if (extra_option.empty() || option != extra_option)
      return fail(kUsageError, "unknown option " + args.whole_option() + " for " + name);
    const std::optional<std::string> value = args.value();
    if (!value) return fail(kUsageError, option + " needs a value");
    if (shape->extra == standin::MethodShape::Extra::kInteger) {
      const ParsedInteger number = parse_integer(*value);
      if (!number.decimal) return fail(kUsageError, option + " takes a decimal integer, not " + *value);
      if (!number.value) return fail(kUsageError, option + " takes a 32-bit integer, not " + *value);
      argument.integer = *number.value;
    } else {
      argument.encoding = standin::encoding_named(*value);
      if (argument.encoding == nullptr) return fail(kUsageError, "unknown encoding " + *value);
    }
  }

  using standin::StringStore;
  Block block;
  size_t length = 0;
  const std::string input = file.value_or("-");
  const auto error = input == "-" ? read_rest(STDIN_FILENO, "standard input", StringStore::kBeforeText,
                                              StringStore::kAfterText, kHostStringLimit, &block, &length)
                                  : read_file(input, StringStore::kBeforeText, StringStore::kAfterText,
                                              kHostStringLimit, &block, &length);
  if (error) return fail(kFailure, *error);
  MIVOstringStruct* data = host.strings.adopt(block.release(), length, standin::kNoEncoding);
  const standin::Host::Call result = host.call(*method, data, argument);
  if (result.ran_out_of_memory) return fail(kFailure, "out of memory in " + name);
  for (const std::string& fault : result.faults)
    std::fprintf(stderr, "quorvane-host: host audit: %s\n", fault.c_str());
  if (result.result == nullptr) {
    // The plug-in asks the host for no string when the result would not fit in one.
    if (result.strings_built == 0)
      return fail(kFailure, name + " returned nil: its result would be longer than the host's " +
                                std::to_string(kHostStringLimit) + "-byte string limit");
    return fail(kFailure, name + " returned nil");
  }
  const std::string_view output = host.strings.text(result.result);
  std::fwrite(output.data(), 1, output.size(), stdout);
  host.strings.unlock(result.result);
  host.strings.unlock(data);
  return finish_output(result.faults.empty() ? 0 : kFailure);
}

int run(int argc, char** argv) {
  HostChoice choice;
  std::string plugin = default_plugin();
  bool trace = false;
  Arguments args(argc, argv);
  while (args.at_option()) {
    const std::string option = args.take_option();
    if (option == "--" && !args.has_attached_value()) break;
    if (option == "-h" || option == "--help" || option == "--version" || option == "--runtime" ||
        option == "--trace") {
      if (args.has_attached_value()) return fail(kUsageError, option + " takes no value");
      if (option == "--version") return print_version(plugin);
      if (option == "--runtime") choice.settings.runtime_answer = 1;
      if (option == "--trace") trace = true;
      if (option == "-h" || option == "--help") {
        std::printf(kUsage, plugin.c_str());
        return finish_output(0);
      }
    } else if (option == "--plugin" || option == "--host-version") {
      const std::optional<std::string> value = args.value();
      if (!value) return fail(kUsageError, option + " needs a value");
      if (option == "--plugin") {
        plugin = *value;
        continue;
      }
      if (*value == "none") {
        choice.settings.version.reset();
      } else if (*value == "nan") {
        choice.settings.version = std::nan("");
      } else if (auto number = parse_number(*value)) {
        choice.settings.version = *number;
      } else {
        return fail(kUsageError, "--host-version takes a number, \"nan\" or \"none\", not " + *value);
      }
      choice.version_as_given = *value;
    } else {
      return fail(kUsageError, "unknown option " + args.whole_option());
    }
  }
  if (args.done())
    return fail(kUsageError,
                "usage: quorvane-host [OPTION]... list | call METHOD [OPTION]... [FILE] (--help for more)");
  const std::string command = args.take();
  if (command != "list" && command != "call") return fail(kUsageError, "unknown command " + command);
  if (command == "list" && !args.done()) return fail(kUsageError, "list takes no arguments");
  if (command == "call" && args.done()) return fail(kUsageError, "call needs a method name");

  standin::Host host(choice.settings);
  if (trace) {
    host.on_event = [](const standin::HostEvent& event) {
      std::fprintf(stderr, "%s %s\n", event.kind == standin::HostEvent::kLookup ? "lookup" : "call  ",
                   event.text.c_str());
    };
  }
  std::string error;
  if (!host.load(plugin, &error) || !host.enter(&error)) return fail(kFailure, error);
  if (command == "list") return list(host, choice);
  const std::string method = args.take();
  return call(host, choice, method, args);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail(kFailure, "out of memory");
  }
}
