#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QCoroTask>
#include <QNetworkReply>

#include "context/build_settings.h"

class QNetworkAccessManager;

namespace quendal {

// One outside endpoint whose reachability is checked.
struct ProbeTarget {
    std::string label;  // the host name, shown to the user and written to the log
    std::string url;    // the full address requested
    bool critical = false;
};

// What one HEAD request gave: an answer of any status (a 404 still proves the host reachable), or a
// failure with its class ("timeout", "connect_failed", "request_error", "other") and the network
// library's description. Both carry the elapsed whole milliseconds.
struct ProbeAnswer {
    std::uint16_t status = 0;
};
struct ProbeFailure {
    std::string error_class;
    std::string description;
};
struct ProbeOutcome {
    std::variant<ProbeAnswer, ProbeFailure> result;
    std::uint64_t elapsed_ms = 0;

    bool answered() const { return std::holds_alternative<ProbeAnswer>(result); }
};

// Each probe request gets this long in all.
inline constexpr std::chrono::milliseconds kProbeLimit{5000};
inline constexpr int kProbeMaxRedirects = 10;

// A plain client for the probes: no client header, no user agent of ours, no credentials; it follows
// redirects and gives every request `limit` in all. Built for one run and dropped after it.
class ProbeClient {
public:
    explicit ProbeClient(std::chrono::milliseconds limit);
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    QCoro::Task<ProbeOutcome> head(std::string url);

private:
    std::chrono::milliseconds limit_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// Builds a client, or says why none could be had.
using ProbeClientBuilder = std::expected<std::unique_ptr<ProbeClient>, std::string> (*)();
std::expected<std::unique_ptr<ProbeClient>, std::string> build_probe_client();

// One HEAD request to the target, timed on the monotonic clock.
QCoro::Task<ProbeOutcome> probe_once(ProbeClient& client, const ProbeTarget& target);

// The class of a failed request: a time-out first (`timed_out`: the total limit struck), then a
// connection that could not be set up (name lookup, TCP connect, TLS), then another failure while
// sending, then the rest (a failed redirect among them).
std::string probe_error_class(QNetworkReply::NetworkError error, bool timed_out);

// "{scheme}://{host}{path}" with the build's probe scheme.
ProbeTarget probe_target(const BuildSettings& settings, const std::string& host, const std::string& path,
                         bool critical);

// The five targets of the reachability probe: service health, call control, the two font hosts and
// the release manifest.
std::vector<ProbeTarget> reachability_probe_targets(const BuildSettings& settings);

// The six targets of the health report: service health, call control and the release manifest
// (critical), then the maker's site and the two font hosts.
std::vector<ProbeTarget> health_probe_targets(const BuildSettings& settings);

}  // namespace quendal
