/*
 * Scripts the demo's sign-in, diagnostics and release answers onto a FakeService as routes that
 * run later, when requests arrive. The password route and the provider pages both build their
 * session with demo_session(), around a token that DemoSessions remembers when one is given;
 * signed_in() later checks requests against that set. A visit to a provider page installs one more
 * route under its request id, and the session is collected there. The routes keep a bare pointer
 * to the DemoSessions object, so it must outlive them.
 */
#include "tests/fake_service/demo_service.h"

#include <cstdio>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

namespace quendal::test {

namespace {

// Must match the prefix in FakeService::base_url(): path("auth") gives "/v1/quendal/auth", and the
// route lookup compares whole paths.
constexpr const char* kBase = "/v1/quendal/";

QByteArray path(const char* tail)
{
    return QByteArray(kBase) + tail;
}

Reply refusal(int status, const char* message)
{
    // The message sits inside an "error" object, unlike the fake service's own 404, whose "error"
    // is a plain string.
    QJsonObject error{{"message", message}};
    return Reply::json(status, QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact));
}

bool client_allowed(const RecordedRequest& request, const QByteArray& client_key)
{
    // A missing header reads as empty, so it fails against a key that is set.
    return client_key.isEmpty() || request.header("x-quendal-client") == client_key;
}

QByteArray random_token()
{
    // The 24 random bytes become 48 hex digits, which fit a header or a query item without
    // escaping. The array may start uninitialized because generate() overwrites each byte.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

// The demo user's session as the sign-in answers give it.
QJsonObject demo_session(const QByteArray& token, const QByteArray& xsi_base_url)
{
    return QJsonObject{{"session_token", QString::fromLatin1(token)},
                       {"user_id", kDemoAccount},
                       {"extension", "201"},
                       {"group_id", "demo-group"},
                       {"company_id", 1},
                       {"xsi_base_url", QString::fromUtf8(xsi_base_url)},
                       {"expires_at", "2099-01-01T00:00:00Z"}};
}

QByteArray new_token(DemoSessions* sessions)
{
    // Without a DemoSessions the token has the same form, but no signed_in() check will accept it.
    return sessions ? sessions->issue() : random_token();
}

Reply cross_origin(Reply reply)
{
    // The page's origin differs from the service's, so a browser lets the page read the answer
    // only with this header. "Vary" keeps a cache from reusing the answer for another origin.
    reply.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
    reply.headers.emplace_back("Vary", "Origin");
    return reply;
}

bool is_request_id(const QByteArray& id)
{
    // The id becomes the last part of a route path, so an empty id, a slash or an upper-case digit
    // is turned away before it can reach the route table.
    if (id.size() != 32)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

QByteArray DemoSessions::issue()
{
    QByteArray token = random_token();
    tokens_.insert(token);
    return token;
}

bool DemoSessions::signed_in(const RecordedRequest& request) const
{
    const QByteArray authorization = request.header("authorization");
    // mid(7) skips the seven characters of "Bearer ". A header with an unknown token does not
    // settle the matter: the query item is still tried.
    if (authorization.startsWith("Bearer ") && accepts(authorization.mid(7)))
        return true;
    return accepts(request.query_item("token"));
}

void install_demo_routes(FakeService& service, const QByteArray& client_key)
{
    install_demo_routes(service, DemoAccount{.client_key = client_key, .xsi_base_url = {}, .sessions = nullptr});
}

void install_diagnostics_route(FakeService& service, int status)
{
    // The status is captured by value because the handler runs after this function has returned.
    service.on("POST", path("diagnostics"), [status](const RecordedRequest& request) {
        std::fprintf(stderr, "DEMO: support bundle of %lld bytes received\n",
                     static_cast<long long>(request.body.size()));
        return Reply::json(status, "{}");
    });
}

void install_demo_routes(FakeService& service, const DemoAccount& account)
{
    // Answers 200 here; a later install_diagnostics_route() call with another status replaces this
    // route.
    install_diagnostics_route(service);
    // The handlers below capture copies, as `account` may be a temporary that is gone when a
    // request arrives.
    const QByteArray client_key = account.client_key;
    // The reachability probes ask without the client header, as any plain HEAD request would.
    service.on("HEAD", path("health"), Reply{});
    service.on("POST", path("auth/check"), [client_key](const RecordedRequest& request) {
        if (!client_allowed(request, client_key))
            return refusal(403, "Unknown client.");
        // A body that is not a JSON object parses to an empty one, so the email is empty and the
        // answer is a plain false rather than an error.
        const auto body = QJsonDocument::fromJson(request.body).object();
        const bool social = body.value("email").toString().compare(kDemoProviderAccount, Qt::CaseInsensitive) == 0;
        return Reply::json(200, QJsonDocument(QJsonObject{{"social_signin", social}}).toJson(QJsonDocument::Compact));
    });

    service.on("POST", path("auth"), [client_key, account](const RecordedRequest& request) {
        if (!client_allowed(request, client_key))
            return refusal(403, "Unknown client.");
        // Tested before the credentials, so a request carrying a stale token gets 400 even with
        // the right password.
        if (!request.header("authorization").isEmpty())
            return refusal(400, "Sign-in takes no authorization.");
        const auto body = QJsonDocument::fromJson(request.body).object();
        const QString user = body.value("user_id").toString();
        // The address matches in any letter case, the password only exactly. One message covers
        // both mistakes.
        if (user.compare(kDemoAccount, Qt::CaseInsensitive) != 0 || body.value("password").toString() != kDemoPassword)
            return refusal(401, "Invalid email or password.");
        QJsonObject data = demo_session(new_token(account.sessions), account.xsi_base_url);
        data["use_websocket"] = false;
        return Reply::json(200, QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
    });

    // The provider page stands for the whole browser round trip: visiting it completes the sign-in
    // of its request id, which the status route then reports.
    for (const char* provider : {"google", "microsoft"}) {
        // The service is captured by reference, which holds because it owns the handler. Both
        // providers behave alike, so the handler does not need to know which one it serves.
        service.on("GET", path("oauth/") + provider, [&service, account](const RecordedRequest& request) {
            const QByteArray id = request.query_item("request_id");
            Reply page;
            page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            if (!is_request_id(id)) {
                page.status = 400;
                page.body = "<!DOCTYPE html><title>Demo sign-in</title><p>Missing or malformed request id.</p>";
                return page;
            }
            // The token is issued once per visit and fixed in the stored answer, so repeated polls
            // get the same session. A second visit with the same id replaces it with a new token.
            const QByteArray completed =
                QJsonDocument(QJsonObject{{"status", "completed"},
                                          {"session", demo_session(new_token(account.sessions), account.xsi_base_url)}})
                    .toJson(QJsonDocument::Compact);
            // Until this runs, the status path has no route and polls get 404. Adding a route from
            // inside a running handler works because inserting into a std::map leaves its other
            // entries in place.
            service.on("GET", path("oauth/status/") + id, cross_origin(Reply::json(200, completed)));
            page.body = "<!DOCTYPE html><title>Demo sign-in</title><p>Signed in as " +
                        QByteArray(kDemoProviderAccount) + ". You can close this window.</p>";
            return page;
        });
    }
}

void install_release_route(FakeService& service, const QByteArray& version, const ReleaseSigner& signer)
{
    // Built once and used for both routes: the signature covers these exact bytes, and a second
    // build could carry another "released" time.
    const QByteArray manifest =
        QJsonDocument(QJsonObject{{"version", QString::fromUtf8(version)},
                                  {"released", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                  {"platforms", QJsonObject{}}})
            .toJson(QJsonDocument::Compact);
    service.on("GET", kReleaseManifestPath, Reply::json(200, manifest));
    service.on(
        "GET", QByteArray(kReleaseManifestPath) + ".minisig",
        Reply{.status = 200, .body = QByteArray::fromStdString(signer.signature_file(manifest, "file:latest.json"))});
}

QByteArray demo_saved_session(const QByteArray& token, const QByteArray& xsi_base_url)
{
    // For the demo's call routes to accept this session, `token` must come from
    // DemoSessions::issue() on the object they check.
    QJsonObject session = demo_session(token, xsi_base_url);
    session["xsi_user_id"] = kDemoAccount;
    session["use_websocket"] = true;
    session["websocket_url"] = "";
    session["auth_method"] = "oauth";
    return QJsonDocument(session).toJson(QJsonDocument::Indented);
}

std::string write_private_file(const QString& path, const QByteArray& contents)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so an early return leaves
    // the existing file at `path` as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString().toStdString();
    // Narrowed before anything is written: the file holds a session token.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return "cannot restrict the file to its owner";
    // The result needs no test here: QSaveFile remembers a write error, and commit() then fails.
    file.write(contents);
    if (!file.commit())
        return file.errorString().toStdString();
    return {};
}

}  // namespace quendal::test
