#include "tests/fake_service/demo_service.h"

#include <memory>
#include <set>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace quendal::test {

namespace {

constexpr const char* kBase = "/v1/quendal/";

QByteArray path(const char* tail)
{
    return QByteArray(kBase) + tail;
}

Reply refusal(int status, const char* message)
{
    QJsonObject error{{"message", message}};
    return Reply::json(status, QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact));
}

bool client_allowed(const RecordedRequest& request, const QByteArray& client_key)
{
    return client_key.isEmpty() || request.header("x-quendal-client") == client_key;
}

QJsonObject demo_session(const QString& user_id)
{
    return QJsonObject{{"session_token", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {"user_id", user_id},
                       {"extension", "201"},
                       {"group_id", "demo-group"},
                       {"company_id", 1},
                       {"xsi_base_url", ""},
                       {"expires_at", "2099-01-01T00:00:00Z"}};
}

Reply cross_origin(Reply reply)
{
    reply.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
    reply.headers.emplace_back("Vary", "Origin");
    return reply;
}

bool is_request_id(const QByteArray& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

void install_demo_routes(FakeService& service, const QByteArray& client_key)
{
    service.on("POST", path("auth/check"), [client_key](const RecordedRequest& request) {
        if (!client_allowed(request, client_key))
            return refusal(403, "Unknown client.");
        const auto body = QJsonDocument::fromJson(request.body).object();
        const bool social = body.value("email").toString().compare(kDemoProviderAccount, Qt::CaseInsensitive) == 0;
        return Reply::json(200, QJsonDocument(QJsonObject{{"social_signin", social}}).toJson(QJsonDocument::Compact));
    });

    service.on("POST", path("auth"), [client_key](const RecordedRequest& request) {
        if (!client_allowed(request, client_key))
            return refusal(403, "Unknown client.");
        if (!request.header("authorization").isEmpty())
            return refusal(400, "Sign-in takes no authorization.");
        const auto body = QJsonDocument::fromJson(request.body).object();
        const QString user = body.value("user_id").toString();
        if (user.compare(kDemoAccount, Qt::CaseInsensitive) != 0 || body.value("password").toString() != kDemoPassword)
            return refusal(401, "Invalid email or password.");
        QJsonObject data = demo_session(kDemoAccount);
        data["use_websocket"] = false;
        return Reply::json(200, QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
    });

    // The provider page stands for the whole browser round trip: visiting it completes the sign-in
    // of its request id, which the status route then reports.
    for (const char* provider : {"google", "microsoft"}) {
        service.on("GET", path("oauth/") + provider, [&service](const RecordedRequest& request) {
            const QByteArray id = request.query_item("request_id");
            Reply page;
            page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            if (!is_request_id(id)) {
                page.status = 400;
                page.body = "<!DOCTYPE html><title>Demo sign-in</title><p>Missing or malformed request id.</p>";
                return page;
            }
            const QByteArray completed =
                QJsonDocument(QJsonObject{{"status", "completed"}, {"session", demo_session(kDemoProviderAccount)}})
                    .toJson(QJsonDocument::Compact);
            service.on("GET", path("oauth/status/") + id, cross_origin(Reply::json(200, completed)));
            page.body = "<!DOCTYPE html><title>Demo sign-in</title><p>Signed in as " +
                        QByteArray(kDemoProviderAccount) + ". You can close this window.</p>";
            return page;
        });
    }
}

}  // namespace quendal::test
