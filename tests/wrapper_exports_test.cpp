// What the plug-in file shows the loader: exactly the declared symbols with their exact parameter
// lists, and nothing needed at run time but the C library.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A sanitized plug-in leaves the sanitizer runtime's entry points to the program that loads it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SANITIZED_BUILD
#endif
#endif
#ifdef QV_SANITIZED_BUILD
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool from_sanitizer_runtime(const std::string& name) {
  return kSanitized && (name.rfind("__asan_", 0) == 0 || name.rfind("__ubsan_", 0) == 0);
}

std::vector<std::string> output_lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return lines;
  }
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
    } else {
      lines.push_back(line);
      line.clear();
    }
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

struct Symbol {
  char type;
  std::string name;
};

// nm prints an 8-digit address (blank for undefined symbols), the type letter and the name, each
// after one blank.
std::vector<Symbol> dynamic_symbols(const std::string& options) {
  std::vector<Symbol> symbols;
  for (const std::string& line : output_lines("nm -D " + options + " '" QUORVANE_PLUGIN "'")) {
    if (line.size() > 11)
      symbols.push_back({line[9], line.substr(11)});
    else
      ADD_FAILURE() << "unreadable nm line: " << line;
  }
  return symbols;
}

TEST(WrapperExports, ExactlyTheDeclaredSymbolsWithTheirParameterLists) {
  std::set<std::string> expected;
  std::ifstream fixture(QUORVANE_EXPORTS_FIXTURE);
  ASSERT_TRUE(fixture) << QUORVANE_EXPORTS_FIXTURE;
  for (std::string line; std::getline(fixture, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_TRUE(expected.insert(line).second) << "listed twice: " << line;
  }

  std::set<std::string> exported;
  for (const Symbol& symbol : dynamic_symbols("--defined-only --demangle")) {
    EXPECT_TRUE(exported.insert(symbol.name).second) << "exported twice: " << symbol.name;
  }
  ASSERT_FALSE(exported.empty());

  for (const std::string& name : expected) EXPECT_TRUE(exported.count(name)) << "missing: " << name;
  for (const std::string& name : exported) EXPECT_TRUE(expected.count(name)) << "not declared: " << name;
}

TEST(WrapperExports, NeedsOnlyTheCLibrary) {
  std::vector<std::string> needed;
  for (const std::string& line : output_lines("readelf -d '" QUORVANE_PLUGIN "'")) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const size_t open = line.find('[');
    needed.push_back(line.substr(open + 1, line.find(']') - open - 1));
  }
  EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});

  // Weak references that the start-up code leaves for optional loader features need no provider.
  const std::set<std::string> optional_hooks = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                                                "__gmon_start__"};
  for (const Symbol& symbol : dynamic_symbols("--undefined-only")) {
    if ((symbol.type == 'w' && optional_hooks.count(symbol.name)) || from_sanitizer_runtime(symbol.name))
      continue;
    EXPECT_NE(symbol.name.find("@GLIBC_"), std::string::npos) << "not from the C library: " << symbol.name;
  }
}

}  // namespace
