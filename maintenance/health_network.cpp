/*
 * Probes the health targets in turn and turns each outcome into one JSON entry. The client is
 * built first, and without it a single failure entry stands in for the results, so callers receive
 * an array either way.
 */
#include "maintenance/health_network.h"

#include "core/text.h"

namespace quendal {

namespace {

// The longest error description a report entry carries, in characters.
constexpr std::size_t kReportErrorCharacters = 160;

// Built outside the coroutine: GCC 12 rejects initializer lists in coroutine bodies.
nlohmann::json no_client_entry()
{
    return nlohmann::json::array(
        {{{"label", "http_client"}, {"status", "fail"}, {"error", "could not build http client"}}});
}

}  // namespace

nlohmann::json probe_result_json(const ProbeTarget& target, const ProbeOutcome& outcome, bool health_endpoint)
{
    nlohmann::json entry = {{"label", target.label},
                            {"url", target.url},
                            {"critical", target.critical},
                            {"latency_ms", outcome.elapsed_ms}};
    if (const auto* answer = std::get_if<ProbeAnswer>(&outcome.result)) {
        // A 503 from the health endpoint gives "warn", while a 503 from another target gives "ok",
        // because there an answer of any code shows that the target was reached.
        entry["status"] = !health_endpoint || answer->status == 200 ? "ok" : "warn";
        entry["http_code"] = answer->status;
        // The unused one of `http_code` and `error` is set to null, not left out, so entries have
        // the same keys either way.
        entry["error"] = nullptr;
    } else {
        const auto& failure = std::get<ProbeFailure>(outcome.result);
        entry["status"] = target.critical ? "fail" : "warn";
        entry["http_code"] = nullptr;
        // The limit applies to the description alone; the error class comes on top of it.
        entry["error"] = failure.error_class + ": " + first_characters(failure.description, kReportErrorCharacters);
    }
    return entry;
}

QCoro::Task<nlohmann::json> probe_health_targets(BuildSettings settings, ProbeClientBuilder build_client)
{
    auto client = build_client();
    if (!client)
        co_return no_client_entry();
    nlohmann::json results = nlohmann::json::array();
    for (const ProbeTarget& target : health_probe_targets(settings)) {
        // Each probe is awaited before the next starts, so the waiting times add up and the
        // entries keep the targets' order.
        const ProbeOutcome outcome = co_await probe_once(**client, target);
        results.push_back(probe_result_json(target, outcome, target.label == settings.service_host));
    }
    co_return results;
}

}  // namespace quendal
