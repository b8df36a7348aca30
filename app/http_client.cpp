/*
 * Sends HTTP requests through Qt's network classes as coroutines and reports either a response
 * with any status or an error saying why no answer came. send checks the address, merges the
 * client's headers with the request's, then waits for the reply under an optional time limit.
 * Copies of a client share one network manager, which a running request also keeps alive.
 */
#include "app/http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "app/local_log.h"

namespace quendal {

namespace {

// Folds only A to Z and leaves other bytes as they are, so the result does not depend on the
// locale. "Content-Type" equals "content-type".
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The length is passed explicitly, so a body containing zero bytes is sent whole instead of ending
// at the first one.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Used only when no HTTP status arrived. Failures not listed here count as Connection, so a new Qt
// error code lands there too.
HttpError::Kind error_kind(QNetworkReply::NetworkError error)
{
    switch (error) {
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
            return HttpError::Kind::Request;
        default:
            return HttpError::Kind::Connection;
    }
}

std::shared_ptr<QNetworkAccessManager> new_network()
{
    // Pending replies are children of the manager; every request holds a reference to it until its
    // reply is done, so the last owner may delete it at once.
    return std::make_shared<QNetworkAccessManager>();
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& h : headers) {
        if (iequals(h.name, name))
            return h.value;
    }
    return std::nullopt;
}

HttpClient::HttpClient() : network_(new_network()) {}

HttpClient::HttpClient(std::vector<HttpHeader> default_headers, std::string user_agent)
    : network_(new_network()), default_headers_(std::move(default_headers)), user_agent_(std::move(user_agent))
{}

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request) const
{
    // Copied before the first wait: the client object may be gone when the answer comes.
    const std::shared_ptr<QNetworkAccessManager> network = network_;
    QNetworkRequest outgoing;
    {
        const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
            co_return std::unexpected(
                HttpError{HttpError::Kind::Request, "invalid request address: " + redact_secrets(request.url)});
        outgoing.setUrl(url);
        if (!user_agent_.empty())
            outgoing.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(user_agent_));
        for (const auto& h : default_headers_)
            outgoing.setRawHeader(bytes(h.name), bytes(h.value));
        // Must follow the defaults: setRawHeader replaces an earlier header of the same name, so
        // the request's value wins.
        for (const auto& h : request.headers)
            outgoing.setRawHeader(bytes(h.name), bytes(h.value));
    }

    // Deleted later: the reply is still inside its finished signal when this coroutine resumes.
    const auto delete_later = [](QNetworkReply* r) { r->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(delete_later)> reply(
        network->sendCustomRequest(outgoing, bytes(request.method), bytes(request.body)), delete_later);

    // Qt's transfer timeout only limits idle time; the request's limit covers the whole exchange.
    bool timed_out = false;
    QTimer limit;
    if (request.timeout.count() > 0) {
        limit.setSingleShot(true);
        // The flag is set before abort, because abort finishes the reply and may resume the
        // waiting coroutine straight away, which then reads the flag.
        QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timed_out, r = reply.get()] {
            timed_out = true;
            r->abort();
        });
        limit.start(request.timeout);
    }

    co_await qCoro(reply.get()).waitForFinished();
    limit.stop();

    // Tested before the status: a reply aborted while its body was arriving may already carry a
    // 200, and would otherwise pass as a complete response.
    if (timed_out)
        co_return std::unexpected(HttpError{HttpError::Kind::Timeout, "operation timed out"});

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status decides, not reply->error(), because Qt also sets an error for answers such as
    // 404, which callers must receive as responses.
    if (!status.isValid()) {
        co_return std::unexpected(
            HttpError{error_kind(reply->error()), redact_secrets(reply->errorString().toStdString())});
    }
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.push_back({name.toStdString(), value.toStdString()});
    response.body = reply->readAll().toStdString();
    co_return response;
}

HttpHeader bearer_header(const std::string& token)
{
    return {"Authorization", "Bearer " + token};
}

bool is_valid_header_value(std::string_view value)
{
    for (const char c : value) {
        // Plain char may be signed, so bytes from 0x80 up are made positive before the range test.
        // 0x20 to 0x7e pass, line breaks do not, and an empty value is accepted.
        const auto u = static_cast<unsigned char>(c);
        if (u == '\t')
            continue;
        if (u < 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

}  // namespace quendal
