/*
 * Sends timed HEAD requests and sorts the results into answers and classed failures. The target
 * lists supply labelled addresses, probe_once hands one address to ProbeClient::head, and head
 * runs the reply against a single-shot timer before reading its status. Failures get their class
 * from probe_error_class. The client owns the network manager behind its replies, so it must
 * outlive a request still being awaited.
 */
#include "core/probe_client.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include "core/local_log.h"

namespace quendal {

namespace {

constexpr const char* kHealthPath = "/v1/quendal/health";
constexpr const char* kManifestPath = "/halverin-quendal-releases/latest.json";

}  // namespace

ProbeClient::ProbeClient(std::chrono::milliseconds limit)
    : limit_(limit), network_(std::make_unique<QNetworkAccessManager>())
{
    // Redirects from https to http are refused and end in InsecureRedirectError.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
ProbeClient::~ProbeClient() = default;

QCoro::Task<ProbeOutcome> ProbeClient::head(std::string url)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setMaximumRedirectsAllowed(kProbeMaxRedirects);
    QPointer<QNetworkReply> reply = network_->head(request);

    // The limit covers the whole request, redirects included; the timer belongs to the reply.
    bool timed_out = false;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, reply, [&timed_out, reply] {
        timed_out = true;
        reply->abort();
    });
    timer->start(limit_);

    // The -1 turns off the wait's own time limit; the timer's abort finishes the reply and so ends
    // the wait.
    co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(-1));
    // Must stop before this coroutine ends: the reply and its timer live on until the deferred
    // deletion, and a late timeout would write to a timed_out that is gone.
    timer->stop();
    // The coroutine may resume inside the reply's own finished signal, where deleting it at once
    // is not allowed, hence deleteLater.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    ProbeOutcome outcome;
    outcome.elapsed_ms = static_cast<std::uint64_t>(clock.elapsed());

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A failed redirect can still carry the status of the redirecting response, such as 302, which
    // must not count as an answer.
    const bool redirect_failed =
        error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError;
    if (!timed_out && !redirect_failed && status.isValid()) {
        outcome.result = ProbeAnswer{static_cast<std::uint16_t>(status.toUInt())};
        co_return outcome;
    }
    const std::string description = timed_out ? "operation timed out after " + std::to_string(limit_.count()) + " ms"
                                              : redact_secrets(reply->errorString().toStdString());
    outcome.result = ProbeFailure{probe_error_class(error, timed_out), description};
    co_return outcome;
}

std::expected<std::unique_ptr<ProbeClient>, std::string> build_probe_client()
{
    return std::make_unique<ProbeClient>(kProbeLimit);
}

QCoro::Task<ProbeOutcome> probe_once(ProbeClient& client, const ProbeTarget& target)
{
    co_return co_await client.head(target.url);
}

std::string probe_error_class(QNetworkReply::NetworkError error, bool timed_out)
{
    using E = QNetworkReply::NetworkError;
    // The flag comes first because the timer's abort surfaces as OperationCanceledError (5), which
    // would otherwise be classed as "request_error".
    if (timed_out || error == E::TimeoutError || error == E::ProxyTimeoutError)
        return "timeout";
    switch (error) {
        case E::ConnectionRefusedError:
        case E::HostNotFoundError:
        case E::SslHandshakeFailedError:
        case E::NetworkSessionFailedError:
        case E::TemporaryNetworkFailureError:
        case E::BackgroundRequestNotAllowedError:
        case E::UnknownNetworkError:
        case E::ProxyConnectionRefusedError:
        case E::ProxyNotFoundError:
        case E::ProxyAuthenticationRequiredError:
            return "connect_failed";
        case E::TooManyRedirectsError:
        case E::InsecureRedirectError:
            return "other";
        default:
            break;
    }
    // The rest of the network layer's errors (a connection closed mid-request, a proxy that failed,
    // a request cancelled) and the protocol's arose while the request was under way.
    const int code = static_cast<int>(error);
    // Qt numbers network errors from 1, proxy errors from 101, content errors from 201 and
    // protocol errors from 301. RemoteHostClosedError (2) thus gives "request_error",
    // ContentNotFoundError (203) "other".
    const bool while_sending = (code > 0 && code < 200) || (code >= 300 && code < 400);
    return while_sending ? "request_error" : "other";
}

ProbeTarget probe_target(const BuildSettings& settings, const std::string& host, const std::string& path, bool critical)
{
    return ProbeTarget{.label = host, .url = settings.probe_scheme + "://" + host + path, .critical = critical};
}

std::vector<ProbeTarget> reachability_probe_targets(const BuildSettings& s)
{
    // The order here is the order in which run_reachability_probe sends the requests and builds
    // its summary.
    return {probe_target(s, s.service_host, kHealthPath, true), probe_target(s, s.known_xsi_host, "/", true),
            probe_target(s, s.font_css_host, "/", false), probe_target(s, s.font_file_host, "/", false),
            probe_target(s, s.release_store_host, kManifestPath, true)};
}

std::vector<ProbeTarget> health_probe_targets(const BuildSettings& s)
{
    return {probe_target(s, s.service_host, kHealthPath, true),
            probe_target(s, s.known_xsi_host, "/", true),
            probe_target(s, s.release_store_host, kManifestPath, true),
            probe_target(s, s.maker_site_host, "/", false),
            probe_target(s, s.font_css_host, "/", false),
            probe_target(s, s.font_file_host, "/", false)};
}

}  // namespace quendal
