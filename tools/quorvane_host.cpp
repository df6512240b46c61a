// quorvane-host: loads the plug-in into the stand-in host and uses it as host code would.
//
//   quorvane-host [OPTIONS] list
//   quorvane-host [OPTIONS] call METHOD [--line-wrap N] [--encoding NAME] < input > output
//
// OPTIONS: --plugin PATH, --host-version V (a number, "nan", or "none" for a host without a
// version routine), --runtime (run as a built application), --trace (host calls to stderr).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "standin/host.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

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
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

// Standard input as bytes; false when it cannot be read (a folder, a failing device).
bool read_all(std::FILE* in, std::string* bytes) {
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes->append(chunk, got);
  return std::ferror(in) == 0;
}

// The exit status once everything is written: output that could not be written (a full disk, a
// closed pipe) is a failure, not a success.
int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    return fail(kFailure, std::string("cannot write standard output: ") + std::strerror(errno));
  return status;
}

std::string describe(const standin::HostSettings& settings) {
  const std::string version = settings.version ? std::to_string(*settings.version) : "(none)";
  return "host version " + version + (settings.runtime_answer ? " in a built application" : " in the design environment");
}

int list(const standin::Host& host) {
  if (host.reported_interface_version) {
    std::printf("interface version %d\n", *host.reported_interface_version);
  } else {
    std::printf("interface version not reported\n");
  }
  for (const MIVOmethodDefinition* method : host.registered) std::printf("%s\n", method->declaration);
  if (host.registered.empty()) std::fprintf(stderr, "quorvane-host: no methods registered for %s\n", describe(host.settings).c_str());
  return finish_output(0);
}

int call(standin::Host& host, const std::string& name, const std::vector<std::string>& args) {
  const MIVOmethodDefinition* method = host.registered_method(name);
  if (method == nullptr) {
    if (host.registered.empty())
      return fail(kFailure, "method " + name + " was not registered: the plug-in registers nothing for " + describe(host.settings));
    return fail(kUsageError, "unknown method " + name);
  }
  const auto shape = standin::parse_declaration(method->declaration);
  standin::MethodArgument argument;
  if (shape->extra == standin::MethodShape::Extra::kInteger) {
    argument.integer = std::atoi(shape->extra_default.c_str());
  }
  const std::string extra_option = shape->extra != standin::MethodShape::Extra::kNone ? option_for(shape->extra_name) : "";
  for (size_t i = 0; i < args.size(); ++i) {
    if (extra_option.empty() || args[i] != extra_option) return fail(kUsageError, "unknown option " + args[i] + " for " + name);
    if (i + 1 == args.size()) return fail(kUsageError, args[i] + " needs a value");
    const std::string& value = args[++i];
    if (shape->extra == standin::MethodShape::Extra::kInteger) {
      auto number = parse_number(value);
      if (!number || *number != std::trunc(*number) || *number < INT32_MIN || *number > INT32_MAX)
        return fail(kUsageError, args[i - 1] + " takes a 32-bit integer, not " + value);
      argument.integer = static_cast<int>(*number);
    } else {
      argument.encoding = standin::encoding_named(value);
      if (argument.encoding == nullptr) return fail(kUsageError, "unknown encoding " + value);
    }
  }

  std::string input;
  if (!read_all(stdin, &input)) return fail(kFailure, std::string("cannot read standard input: ") + std::strerror(errno));
  MIVOstringStruct* data = host.strings.create(input.data(), input.size(), standin::kNoEncoding);
  const standin::Host::Call result = host.call(*method, data, argument);
  for (const std::string& fault : result.faults) std::fprintf(stderr, "quorvane-host: host audit: %s\n", fault.c_str());
  if (result.result == nullptr) return fail(kFailure, name + " returned nil");
  const std::string output = host.strings.bytes(result.result);
  std::fwrite(output.data(), 1, output.size(), stdout);
  host.strings.unlock(result.result);
  host.strings.unlock(data);
  return finish_output(result.faults.empty() ? 0 : kFailure);
}

}  // namespace

int main(int argc, char** argv) {
  std::freopen(nullptr, "rb", stdin);
  standin::HostSettings settings;
  std::string plugin = QUORVANE_DEFAULT_PLUGIN;
  bool trace = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--plugin" && has_value) {
      plugin = argv[++i];
    } else if (option == "--host-version" && has_value) {
      const std::string value = argv[++i];
      if (value == "none") {
        settings.version.reset();
      } else if (value == "nan") {
        settings.version = std::nan("");
      } else if (auto number = parse_number(value)) {
        settings.version = *number;
      } else {
        return fail(kUsageError, "--host-version takes a number, \"nan\" or \"none\", not " + value);
      }
    } else if (option == "--runtime") {
      settings.runtime_answer = 1;
    } else if (option == "--trace") {
      trace = true;
    } else if (option == "--plugin" || option == "--host-version") {
      return fail(kUsageError, option + " needs a value");
    } else {
      return fail(kUsageError, "unknown option " + option);
    }
  }
  if (i == argc) return fail(kUsageError, "usage: quorvane-host [--plugin PATH] [--host-version V] [--runtime] [--trace] list | call METHOD [ARGS]");
  const std::string command = argv[i++];
  if (command != "list" && command != "call") return fail(kUsageError, "unknown command " + command);
  if (command == "list" && i != argc) return fail(kUsageError, "list takes no arguments");
  if (command == "call" && i == argc) return fail(kUsageError, "call needs a method name");

  standin::Host host(settings);
  if (trace) {
    host.on_event = [](const standin::HostEvent& event) {
      std::fprintf(stderr, "%s %s\n", event.kind == standin::HostEvent::kLookup ? "lookup" : "call  ", event.text.c_str());
    };
  }
  std::string error;
  if (!host.load(plugin, &error) || !host.enter(&error)) return fail(kFailure, error);
  if (command == "list") return list(host);
  const std::string method = argv[i++];
  return call(host, method, std::vector<std::string>(argv + i, argv + argc));
}
