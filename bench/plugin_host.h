// The built plug-in in the audited stand-in host, which checks a method's results and what it did
// to the host's strings before anything is timed (bench/lean_host.h is the host the timed calls
// run on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_types.h"
#include "standin/host.h"

namespace bench {

class PluginHost {
 public:
  // The one host of the process, with the plug-in loaded and entered; exits with a message if the
  // plug-in cannot be loaded.
  static PluginHost& instance();

  // The method's result through the audited call, or the faults the audit found.
  std::string audited_result(const char* method, const uint8_t* bytes, size_t n, uint32_t argument,
                             bool* faultless);

 private:
  PluginHost();

  standin::Host host_;
};

}  // namespace bench
