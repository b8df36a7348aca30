#pragma once

#include <map>
#include <string>

#include "context/build_settings.h"

namespace quendal::test {

// A loopback address where nothing listens: a probe sent there fails at once, on this machine.
inline constexpr const char* kClosedLoopbackHost = "127.0.0.1:1";

// Points every probe target of `settings` at `kClosedLoopbackHost` over plain HTTP, so that a stream
// started in a test sends no probe off this machine.
void keep_probes_on_loopback(BuildSettings& settings);

// The environment that does the same for the real program: plain HTTP, the service's host at the
// authority of `service_base_url` (whose health route then answers the probe), and every other
// probed host that `given` does not set at `kClosedLoopbackHost`.
std::map<std::string, std::string> loopback_probe_environment(const std::string& service_base_url,
                                                              const std::map<std::string, std::string>& given);

}  // namespace quendal::test
