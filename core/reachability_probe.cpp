#include "core/reachability_probe.h"

#include "context/application_context.h"
#include "core/local_log.h"
#include "core/text.h"

namespace quendal {

namespace {

// The longest error description a probe's log line carries, in characters.
constexpr std::size_t kLogDetailCharacters = 120;

}  // namespace

std::string reachability_log_line(const ProbeTarget& target, const ProbeOutcome& outcome)
{
    const std::string ms = std::to_string(outcome.elapsed_ms);
    if (const auto* answer = std::get_if<ProbeAnswer>(&outcome.result))
        return "REACHABILITY_PROBE domain=" + target.label + " status=" + std::to_string(answer->status) + " ms=" + ms;
    const auto& failure = std::get<ProbeFailure>(outcome.result);
    return "REACHABILITY_PROBE domain=" + target.label + " status=BLOCKED err=" + failure.error_class + " ms=" + ms +
           " detail=" + first_characters(failure.description, kLogDetailCharacters);
}

std::string summary_piece(const ProbeTarget& target, const ProbeOutcome& outcome)
{
    if (const auto* answer = std::get_if<ProbeAnswer>(&outcome.result))
        return target.label + "=" + std::to_string(answer->status);
    return target.label + "=BLOCKED(" + std::get<ProbeFailure>(outcome.result).error_class + ")";
}

QCoro::Task<std::string> run_reachability_probe(BuildSettings settings, ProbeClientBuilder build_client)
{
    auto client = build_client();
    if (!client) {
        write_log("REACHABILITY_PROBE setup_error err=" + client.error());
        co_return std::string("setup_error");
    }
    std::string summary;
    // One target at a time: each request is awaited before the next starts.
    for (const ProbeTarget& target : reachability_probe_targets(settings)) {
        const ProbeOutcome outcome = co_await probe_once(**client, target);
        write_log(reachability_log_line(target, outcome));
        summary += (summary.empty() ? "" : " | ") + summary_piece(target, outcome);
    }
    write_log("REACHABILITY_PROBE summary: " + summary);
    co_return summary;
}

namespace {

// The settings are copied before the first wait: the run goes on to its end even when the stream
// generation that started it has long been superseded.
QCoro::Task<> probe_and_drop(AppHandle app)
{
    (void)co_await run_reachability_probe(app.context->settings);
}

}  // namespace

QCoro::Task<> startup_probe_task(AppHandle app)
{
    return probe_and_drop(app);
}

QCoro::Task<> error_probe_task(AppHandle app)
{
    return probe_and_drop(app);
}

}  // namespace quendal
