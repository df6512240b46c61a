// quorvane-host: loads the plug-in into the stand-in host and uses it as host code would.
// kUsage below is the whole interface; the tool follows the conventions of the usual
// command-line encoders where they fit (--option=VALUE, FILE or "-" for standard input).
#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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
not registered, FILE or standard input cannot be read, standard output cannot
be written, the method returns nil or the host's audit finds a fault; 2 on bad
use (an unknown command, option, method or encoding, or a missing value).
)";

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

std::optional<double> parse_number(const std::string& text) {
  // strtod reports a value out of range only through errno and does not clear it on success, so a
  // leftover ERANGE would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "12x" leaves end at the x and is refused. Empty text needs
  // its own test, since end then already points at the terminator. "1e999" overflows and is
  // refused through ERANGE.
  if (text.empty() || *end != '\0' || errno == ERANGE) return std::nullopt;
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
    std::string option = take();
    // Splits at the first equals sign, so --plugin=a=b gives the value a=b. With --plugin= the
    // attached value is present but empty, which differs from having none.
    const size_t equals = option.find('=');
    if (equals != std::string::npos) {
      attached_ = option.substr(equals + 1);
      option.resize(equals);
    } else {
      // Without this, an unread value from an earlier option would be handed to this one.
      attached_.reset();
    }
    return option;
  }
  bool has_attached_value() const { return attached_.has_value(); }
  // The value of the option just taken; nullopt when there is none.
  std::optional<std::string> value() {
    // Moves the attached value out and clears it, so it is handed out once; another call would go
    // on to the next argument.
    if (attached_) return std::exchange(attached_, std::nullopt);
    if (done()) return std::nullopt;
    // The next argument is taken whatever it looks like: in "--plugin --trace" the path becomes
    // "--trace".
    return take();
  }

 private:
  std::vector<std::string> args_;
  size_t next_ = 0;
  std::optional<std::string> attached_;
};

// All of a stream as bytes; false when it cannot be read (a folder, a failing device).
bool read_all(std::FILE* in, std::string* bytes) {
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes->append(chunk, got);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. After a
  // failure, bytes still holds what was read before it.
  return std::ferror(in) == 0;
}

// The bytes of FILE, or of standard input for "-"; an error message when they cannot be read.
std::optional<std::string> read_input(const std::string& file, std::string* bytes) {
  if (file == "-") {
    if (read_all(stdin, bytes)) return std::nullopt;
    return std::string("cannot read standard input: ") + std::strerror(errno);
  }
  std::FILE* in = std::fopen(file.c_str(), "rb");
  const bool read = in != nullptr && read_all(in, bytes);
  // Saved before fclose, which may overwrite errno.
  const int error = errno;
  if (in != nullptr) std::fclose(in);
  if (read) return std::nullopt;
  return "cannot read " + file + ": " + std::strerror(error);
}

// The exit status once everything is written: output that could not be written (a full disk, a
// closed pipe) is a failure, not a success.
int finish_output(int status) {
  // stdout is buffered, so a failed write may show up only at the flush. ferror also catches a
  // failure from an earlier print whose result was not looked at.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    return fail(kFailure, std::string("cannot write standard output: ") + std::strerror(errno));
  return status;
}

// The version the plug-in file carries in its "Quorvane" note, read from the file without loading
// it; an error message when there is none.
std::optional<std::string> plugin_version(const std::string& path, std::string* version) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::string file;
  const bool read = in != nullptr && read_all(in, &file);
  const int error = errno;
  if (in != nullptr) std::fclose(in);
  if (!read) return "cannot read " + path + ": " + std::strerror(error);
  const std::string no_note = path + " carries no Quorvane version note";
  // Compares size with what remains after offset instead of adding the two, so huge values cannot
  // wrap round. In a 100-byte file, offset 96 with size 8 fails because only 4 bytes remain.
  auto fits = [&](uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  Elf32_Ehdr header;
  if (!fits(0, sizeof header)) return no_note;
  std::memcpy(&header, file.data(), sizeof header);
  // The structures used below are the 32-bit ones, and the loop steps by sizeof section, so a file
  // of another class or with another entry size is turned away here.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_shentsize != sizeof(Elf32_Shdr))
    return no_note;
  for (unsigned s = 0; s < header.e_shnum; ++s) {
    Elf32_Shdr section;
    // Computed in 64 bits, since a 32-bit e_shoff plus the table offset could wrap and pass the
    // bounds test.
    const uint64_t at = header.e_shoff + uint64_t{s} * sizeof section;
    if (!fits(at, sizeof section)) return no_note;
    std::memcpy(&section, file.data() + at, sizeof section);
    // A note section whose contents reach past the file is skipped and the search goes on, whereas
    // a section header past the end stops it.
    if (section.sh_type != SHT_NOTE || !fits(section.sh_offset, section.sh_size)) continue;
    // Notes follow one another, each name and description padded to 4 bytes.
    std::string_view notes(file.data() + section.sh_offset, section.sh_size);
    while (notes.size() >= sizeof(Elf32_Nhdr)) {
      Elf32_Nhdr note;
      std::memcpy(&note, notes.data(), sizeof note);
      // Widened before rounding, because a size close to the 32-bit limit would wrap to a small
      // number. A name of 9 bytes takes 12.
      const uint64_t name_space = (uint64_t{note.n_namesz} + 3) / 4 * 4;
      const uint64_t desc_space = (uint64_t{note.n_descsz} + 3) / 4 * 4;
      // Sizes that claim more than the section has left end the walk of this section; the next
      // section is still tried.
      if (sizeof note + name_space + desc_space > notes.size()) break;
      const std::string_view name = notes.substr(sizeof note, note.n_namesz);
      // The version is cut at the first NUL in the description, or is the whole description when
      // it has none.
      const std::string_view desc = notes.substr(sizeof note + name_space, note.n_descsz);
      // sizeof counts the terminating NUL, as n_namesz does, so the view compared is 9 bytes long.
      // A view built from the bare literal would have 8 and not match.
      if (note.n_type == NT_VERSION && name == std::string_view("Quorvane", sizeof "Quorvane")) {
        *version = std::string(desc.substr(0, desc.find('\0')));
        return std::nullopt;
      }
      // Moves on by at least the 12-byte note header, so the loop ends even when names and
      // descriptions are empty.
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

std::string describe(const standin::HostSettings& settings) {
  // std::to_string writes six decimals, so 2008.05 is shown as 2008.050000.
  const std::string version = settings.version ? std::to_string(*settings.version) : "(none)";
  return "host version " + version +
         (settings.runtime_answer ? " in a built application" : " in the design environment");
}

// Having no registered methods is a valid answer here: the note goes to standard error and the
// status stays 0. The same situation is a failure in call.
int list(const standin::Host& host) {
  if (host.reported_interface_version) {
    std::printf("interface version %d\n", *host.reported_interface_version);
  } else {
    std::printf("interface version not reported\n");
  }
  for (const MIVOmethodDefinition* method : host.registered) std::printf("%s\n", method->declaration);
  if (host.registered.empty())
    std::fprintf(stderr, "quorvane-host: no methods registered for %s\n", describe(host.settings).c_str());
  return finish_output(0);
}

int call(standin::Host& host, const std::string& name, Arguments& args) {
  const MIVOmethodDefinition* method = host.registered_method(name);
  if (method == nullptr) {
    // With nothing registered the fault lies in the host settings, which is a failure; when other
    // methods exist, the name itself is wrong, which is bad use.
    if (host.registered.empty())
      return fail(kFailure, "method " + name + " was not registered: the plug-in registers nothing for " +
                                describe(host.settings));
    return fail(kUsageError, "unknown method " + name);
  }
  const auto shape = standin::parse_declaration(method->declaration);
  standin::MethodArgument argument;
  // Starts from the default in the method's declaration, which stands unless the option is given.
  if (shape->extra == standin::MethodShape::Extra::kInteger) {
    argument.integer = std::atoi(shape->extra_default.c_str());
  }
  // The accepted option comes from the declaration's parameter name. It stays empty for a method
  // without an extra parameter, so every option is then refused below.
  const std::string extra_option =
      shape->extra != standin::MethodShape::Extra::kNone ? option_for(shape->extra_name) : "";
  std::optional<std::string> file;
  bool options_ended = false;
  while (!args.done()) {
    // Options and FILE may come in either order. A lone "-" is not an option by at_option and so
    // lands here as the operand.
    if (options_ended || !args.at_option()) {
      if (file) return fail(kUsageError, "extra operand " + args.peek() + " after " + *file);
      file = args.take();
      continue;
    }
    const std::string option = args.take_option();
    // "--" lets a file name that starts with a hyphen follow. "--=x" also splits to the name "--",
    // but its attached value sends it on to the unknown option error.
    if (option == "--" && !args.has_attached_value()) {
      options_ended = true;
      continue;
    }
    if (extra_option.empty() || option != extra_option)
      return fail(kUsageError, "unknown option " + option + " for " + name);
    const std::optional<std::string> value = args.value();
    if (!value) return fail(kUsageError, option + " needs a value");
    if (shape->extra == standin::MethodShape::Extra::kInteger) {
      auto number = parse_number(*value);
      // The trunc test refuses fractions and NaN, and the range test refuses infinities. Both come
      // before the cast, which is undefined for a value that does not fit. "1e2" passes as 100.
      if (!number || *number != std::trunc(*number) || *number < INT32_MIN || *number > INT32_MAX)
        return fail(kUsageError, option + " takes a 32-bit integer, not " + *value);
      argument.integer = static_cast<int>(*number);
    } else {
      argument.encoding = standin::encoding_named(*value);
      if (argument.encoding == nullptr) return fail(kUsageError, "unknown encoding " + *value);
    }
  }

  std::string input;
  // Input is read only after every argument has been accepted, so a mistyped option is reported
  // without waiting on standard input.
  if (auto error = read_input(file.value_or("-"), &input)) return fail(kFailure, *error);
  MIVOstringStruct* data = host.strings.create(input.data(), input.size(), standin::kNoEncoding);
  const standin::Host::Call result = host.call(*method, data, argument);
  // Printed before the nil test, so the audit's findings are seen even when the method returned
  // nothing.
  for (const std::string& fault : result.faults)
    std::fprintf(stderr, "quorvane-host: host audit: %s\n", fault.c_str());
  if (result.result == nullptr) return fail(kFailure, name + " returned nil");
  // Held in a string of its own with its size, so NUL bytes are written too, and it outlives the
  // unlock below.
  const std::string output = host.strings.bytes(result.result);
  std::fwrite(output.data(), 1, output.size(), stdout);
  host.strings.unlock(result.result);
  host.strings.unlock(data);
  // Output is written even when the audit found faults; only the status tells of them.
  return finish_output(result.faults.empty() ? 0 : kFailure);
}

}  // namespace

int main(int argc, char** argv) {
  // A null name keeps the same stream and asks for binary mode; this has to come before anything
  // reads from it.
  std::freopen(nullptr, "rb", stdin);
  standin::HostSettings settings;
  std::string plugin = default_plugin();
  bool trace = false;
  Arguments args(argc, argv);
  // Stops at the command, leaving later options to call. Arguments act in order: "--plugin=X
  // --version" reports on X, while "--version --plugin=X" reports on the default and returns
  // before seeing X.
  while (args.at_option()) {
    const std::string option = args.take_option();
    if (option == "-h" || option == "--help" || option == "--version" || option == "--runtime" ||
        option == "--trace") {
      if (args.has_attached_value()) return fail(kUsageError, option + " takes no value");
      if (option == "--version") return print_version(plugin);
      if (option == "--runtime") settings.runtime_answer = 1;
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
      } else if (*value == "none") {
        settings.version.reset();
      } else if (*value == "nan") {
        settings.version = std::nan("");
      } else if (auto number = parse_number(*value)) {
        settings.version = *number;
      } else {
        return fail(kUsageError, "--host-version takes a number, \"nan\" or \"none\", not " + *value);
      }
    } else {
      return fail(kUsageError, "unknown option " + option);
    }
  }
  if (args.done())
    return fail(kUsageError,
                "usage: quorvane-host [OPTION]... list | call METHOD [OPTION]... [FILE] (--help for more)");
  const std::string command = args.take();
  if (command != "list" && command != "call") return fail(kUsageError, "unknown command " + command);
  // The command's shape is settled before the plug-in is loaded, so bad use gives status 2 even if
  // the plug-in is missing. A method name can be judged only after loading.
  if (command == "list" && !args.done()) return fail(kUsageError, "list takes no arguments");
  if (command == "call" && args.done()) return fail(kUsageError, "call needs a method name");

  standin::Host host(settings);
  if (trace) {
    // Set before load, so events raised during loading are traced as well.
    host.on_event = [](const standin::HostEvent& event) {
      std::fprintf(stderr, "%s %s\n", event.kind == standin::HostEvent::kLookup ? "lookup" : "call  ",
                   event.text.c_str());
    };
  }
  std::string error;
  // enter runs only if load succeeded, and whichever fails first supplies the message.
  if (!host.load(plugin, &error) || !host.enter(&error)) return fail(kFailure, error);
  if (command == "list") return list(host);
  // Taken here so that args holds only the method's options and FILE when call parses them.
  const std::string method = args.take();
  return call(host, method, args);
}
