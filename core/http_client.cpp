#include "core/http_client.h"

#include <algorithm>
#include <cstdint>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include "context/build_settings.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/text.h"

namespace quendal {

std::string HttpResponse::header(const std::string& name) const
{
    auto it = headers.find(ascii_lower(name));
    return it == headers.end() ? std::string() : it->second;
}

HttpClient::HttpClient(std::vector<std::pair<std::string, std::string>> default_headers, std::string user_agent,
                       bool keep_idle_connections)
    : default_headers_(std::move(default_headers)),
      user_agent_(std::move(user_agent)),
      network_(std::make_unique<QNetworkAccessManager>())
{
    // Qt keeps idle connections of a manager open until the manager goes; the stream's client lives
    // for its generation, the others for their request.
    (void)keep_idle_connections;
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request)
{
    QNetworkRequest req(QUrl(QString::fromStdString(request.url)));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (!user_agent_.empty())
        req.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(user_agent_));
    for (const auto& [name, value] : default_headers_)
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    // A request without a body sends no upload device, so that Qt adds no "Content-Length: 0" of its
    // own; a caller that wants that header sets it.
    const QByteArray verb = request.method.empty() ? QByteArray("GET") : QByteArray::fromStdString(request.method);
    QPointer<QNetworkReply> reply =
        request.body.empty() ? network_->sendCustomRequest(req, verb)
                             : network_->sendCustomRequest(req, verb, QByteArray::fromStdString(request.body));

    // Requests carry credentials in headers (the client key, a bearer token, XSI's Basic password) or
    // in the body (the sign-in's password): a redirect to another scheme, host or port is not
    // followed, and its answer stands as the answer.
    const QUrl origin = req.url();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& to) {
        const bool same_origin = origin.scheme() == to.scheme() && origin.host() == to.host() &&
                                 origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80) ==
                                     to.port(to.scheme() == QLatin1String("https") ? 443 : 80);
        if (same_origin)
            emit reply->redirectAllowed();
        else
            reply->abort();
    });

    // An answer may not grow without end: past the request's limit the transfer stops.
    bool too_large = false;
    const auto max_body = static_cast<qint64>(std::min<std::size_t>(request.max_body_bytes, INT64_MAX));
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&too_large, reply, max_body](qint64 received, qint64 total) {
                         if (received > max_body || total > max_body) {
                             too_large = true;
                             reply->abort();
                         }
                     });

    // The request's limit covers the whole exchange; the timer belongs to the reply it guards.
    bool timed_out = false;
    QPointer<QTimer> timer;
    if (request.timeout.count() > 0) {
        timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [&timed_out, reply] {
            timed_out = true;
            reply->abort();
        });
        timer->start(request.timeout);
    }

    co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(-1));
    if (timer)
        timer->stop();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timed_out)
        co_return std::unexpected(HttpError{HttpError::Kind::Timeout, "operation timed out"});
    if (too_large)
        co_return std::unexpected(HttpError{
            HttpError::Kind::Other, "the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes"});
    if (!status.isValid()) {
        const auto error = reply->error();
        const bool connection =
            error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::RemoteHostClosedError ||
            error == QNetworkReply::HostNotFoundError || error == QNetworkReply::TimeoutError ||
            error == QNetworkReply::SslHandshakeFailedError || error == QNetworkReply::NetworkSessionFailedError ||
            error == QNetworkReply::UnknownNetworkError;
        co_return std::unexpected(HttpError{connection ? HttpError::Kind::Connection : HttpError::Kind::Other,
                                            redact_secrets(reply->errorString().toStdString())});
    }
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll().toStdString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers[name.toLower().toStdString()] = value.toStdString();
    co_return response;
}

std::string user_agent()
{
    return "Quendal/" + std::string(kVersion) + " (" + kPlatformDisplayName + ")";
}

namespace {

std::vector<std::pair<std::string, std::string>> identifying_headers(const BuildSettings& settings)
{
    const std::string& key = settings.client_key;
    std::vector<std::pair<std::string, std::string>> headers;
    const bool valid = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (valid)
        headers.emplace_back("X-Quendal-Client", key);
    return headers;
}

}  // namespace

std::shared_ptr<HttpClient> build_http_client(const BuildSettings& settings)
{
    return std::make_shared<HttpClient>(identifying_headers(settings), user_agent(), false);
}

std::shared_ptr<HttpClient> build_stream_client(const BuildSettings& settings)
{
    return std::make_shared<HttpClient>(identifying_headers(settings), user_agent(), true);
}

std::pair<std::string, std::string> bearer(const std::string& token)
{
    return {"Authorization", "Bearer " + token};
}

HttpRequest signed_request(std::string method, std::string url, const std::string& token,
                           std::chrono::milliseconds timeout, std::string body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.push_back(bearer(token));
    request.body = std::move(body);
    request.timeout = timeout;
    return request;
}

std::optional<std::string> held_session_token(AppHandle app)
{
    return app.state->session.with(
        [](const std::optional<Session>& s) { return s ? std::optional(s->session_token) : std::nullopt; });
}

std::string session_token(AppHandle app)
{
    return held_session_token(app).value_or("");
}

std::string percent_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace quendal
