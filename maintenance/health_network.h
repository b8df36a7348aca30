#pragma once

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include "context/build_settings.h"
#include "core/probe_client.h"

namespace quendal {

// One entry of the health report's `network` array: `critical`, `error`, `http_code`, `label`,
// `latency_ms`, `status` and `url`. An answer is "ok", except that the service's health endpoint is
// "ok" only for 200 and "warn" for any other code; a failure is "fail" for a critical target and
// "warn" for the others, with the error class and the first 160 characters of its description.
nlohmann::json probe_result_json(const ProbeTarget& target, const ProbeOutcome& outcome, bool health_endpoint);

// Probes the health report's targets of `settings` one after another; the array of their results,
// or the single "http_client" entry when no client could be built. Logs nothing.
QCoro::Task<nlohmann::json> probe_health_targets(BuildSettings settings,
                                                 ProbeClientBuilder build_client = &build_probe_client);

}  // namespace quendal
