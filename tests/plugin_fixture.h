// Every plug-in test runs on a stand-in host that loads a private copy of the plug-in, so each test
// starts with empty routine slots, and audits what every method call did to the host's strings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "standin/host.h"

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host.load(QUORVANE_PLUGIN, &error, /*private_copy=*/true)) << error;
  }

  void enter() {
    std::string error;
    ASSERT_TRUE(host.enter(&error)) << error;
  }

  // An exported function of the plug-in by its symbol name.
  template <class F>
  F* function(const char* symbol) {
    void* address = host.symbol(symbol);
    EXPECT_NE(address, nullptr) << symbol;
    return reinterpret_cast<F*>(address);
  }

  struct Result {
    bool nil = true;
    std::string bytes;
    uint32_t encoding = 0;
  };

  // Calls a registered method on `input` as host code does; the audit must find nothing wrong.
  Result call(const char* method, const std::string& input, standin::MethodArgument argument = {}) {
    Result out;
    const MIVOmethodDefinition* record = host.registered_method(method);
    EXPECT_NE(record, nullptr) << method << " is not registered";
    if (record == nullptr) return out;
    MIVOstringStruct* data = host.strings.create(input.data(), input.size(), standin::kNoEncoding);
    const standin::Host::Call call = host.call(*record, data, argument);
    EXPECT_TRUE(call.faults.empty()) << method << ": " << testing::PrintToString(call.faults);
    if (call.result != nullptr) {
      out.nil = false;
      out.bytes = host.strings.bytes(call.result);
      out.encoding = host.strings.encoding(call.result);
      host.strings.unlock(call.result);
    }
    host.strings.unlock(data);
    EXPECT_TRUE(host.strings.live().empty()) << "strings left alive";
    return out;
  }

  standin::Host host;
};

// A plug-in that has been entered by a host of the default version, with all six methods.
class EnteredPluginTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    enter();
    host.clear_events();
  }
};
