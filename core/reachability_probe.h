#pragma once

#include <string>

#include <QCoroTask>

#include "context/build_settings.h"
#include "core/app_handle.h"
#include "core/probe_client.h"

namespace quendal {

// The log line of one probed target: "REACHABILITY_PROBE domain={} status={} ms={}" for an answer,
// "REACHABILITY_PROBE domain={} status=BLOCKED err={} ms={} detail={}" (the description cut to 120
// characters) for a failure.
std::string reachability_log_line(const ProbeTarget& target, const ProbeOutcome& outcome);

// The target's piece of the summary: "{label}={status}" or "{label}=BLOCKED({class})".
std::string summary_piece(const ProbeTarget& target, const ProbeOutcome& outcome);

// Probes the reachability targets of `settings` one after another, logs one line per target and a
// summary line, and returns the summary ("{host}={status} | {host}=BLOCKED({class}) | ..."), or
// "setup_error" when no client could be built. Never fails.
QCoro::Task<std::string> run_reachability_probe(BuildSettings settings,
                                                ProbeClientBuilder build_client = &build_probe_client);

// Runs the reachability probe once when a stream generation starts; its summary is dropped.
QCoro::Task<> startup_probe_task(AppHandle app);

// The same probe, run when the stream has failed three times in a row.
QCoro::Task<> error_probe_task(AppHandle app);

}  // namespace quendal
