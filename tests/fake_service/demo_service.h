#pragma once

#include <set>
#include <string>

#include <QByteArray>

#include "tests/fake_service/fake_service.h"
#include "tests/fake_service/release_signer.h"

namespace quendal::test {

// The demo account of the fake service as a program: "demo@example.com" with the password "demo"
// signs in with a password, "oauth@example.com" through the demo identity provider (as the same
// demo user).
inline constexpr const char* kDemoAccount = "demo@example.com";
inline constexpr const char* kDemoPassword = "demo";
inline constexpr const char* kDemoProviderAccount = "oauth@example.com";

// The origin of the program's pages, which the status poll comes from.
inline constexpr const char* kPageOrigin = "quendal://localhost";

// The session tokens the demo account has been given. The demo's call routes serve only requests
// that carry one of them.
class DemoSessions {
public:
    // A new random token, from now on accepted.
    QByteArray issue();
    bool accepts(const QByteArray& token) const { return !token.isEmpty() && tokens_.contains(token); }
    // The request carries an accepted token as "Authorization: Bearer {}" or, as the stream's
    // upgrade does, in the query item "token".
    bool signed_in(const RecordedRequest& request) const;

private:
    std::set<QByteArray> tokens_;
};

// What the demo sign-ins answer beyond the fixed demo user.
struct DemoAccount {
    // The client header's value the sign-in routes require; empty: any.
    QByteArray client_key;
    // The call-control address of the session ("xsi_base_url"); empty: none.
    QByteArray xsi_base_url;
    // Where the tokens handed out are kept; none: they are not remembered.
    DemoSessions* sessions = nullptr;
};

// Answers HEAD "health" (200 to anyone, as the probes ask), "auth/check", "auth", the provider pages "oauth/google" and
// "oauth/microsoft" and the status route "oauth/status/{request id}" like the real service. The sign-in routes refuse a
// request without the client header `client_key` (when it is not empty); the provider pages and the status route are
// reached from the browser and the page, which do not carry it.
void install_demo_routes(FakeService& service, const QByteArray& client_key);
void install_demo_routes(FakeService& service, const DemoAccount& account);

// Takes support bundles at "diagnostics" (POST) with `status`, logging each one's size to standard
// error, as the real service files them for support; the request stays recorded like any other.
void install_diagnostics_route(FakeService& service, int status = 200);

// The path of the release manifest on the release store, which the demo service stands in for.
inline constexpr const char* kReleaseManifestPath = "/halverin-quendal-releases/latest.json";

// Answers the release manifest at `kReleaseManifestPath` naming `version` (the demo program's own),
// released now and signed by `signer` beside it, so that the program's update checks find it up to
// date without asking an outside host.
void install_release_route(FakeService& service, const QByteArray& version, const ReleaseSigner& signer);

// The "session.json" that a sign-in of the demo user through the demo provider leaves behind, with
// `token` as its session token: a session without a password, so that the program resumes it
// without asking the credential vault.
QByteArray demo_saved_session(const QByteArray& token, const QByteArray& xsi_base_url);

// Writes `contents` to `path` readable by its owner only, replacing the file at once; the error's
// text when it cannot.
std::string write_private_file(const QString& path, const QByteArray& contents);

}  // namespace quendal::test
