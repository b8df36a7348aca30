#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "context/build_settings.h"
#include "core/app_handle.h"

class QNetworkAccessManager;

namespace quendal {

// The largest answer a request takes unless it sets its own limit; service answers are a few
// kilobytes.
inline constexpr std::size_t kMaxResponseBytes = 1024 * 1024;

struct HttpRequest {
    // Empty means GET. (No literal default here: GCC 12 cannot build such aggregates in coroutines.)
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The limit for the whole request, from sending to the last byte of the answer; zero: none.
    std::chrono::milliseconds timeout{0};
    // A larger answer is cut off and the request fails.
    std::size_t max_body_bytes = kMaxResponseBytes;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case

    std::string header(const std::string& name) const;
};

struct HttpError {
    enum class Kind { Timeout, Connection, Other };
    Kind kind = Kind::Other;
    // The network library's description, with any secret in the address redacted.
    std::string message;

    bool timed_out() const { return kind == Kind::Timeout; }
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// A client for the service's requests: every request carries the client header "X-Quendal-Client"
// and the user agent, unless the client was built plain. Any HTTP status is a response; only a
// request that got no answer, or an answer over its size limit, is an error. Redirects are followed
// only within the request's own origin (scheme, host and port): a request's credentials and body
// never travel to another host, and its redirect answer stands as the answer.
class HttpClient {
public:
    HttpClient(std::vector<std::pair<std::string, std::string>> default_headers, std::string user_agent,
               bool keep_idle_connections);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QCoro::Task<HttpResult> send(HttpRequest request);

    const std::vector<std::pair<std::string, std::string>>& default_headers() const { return default_headers_; }
    const std::string& user_agent() const { return user_agent_; }

private:
    std::vector<std::pair<std::string, std::string>> default_headers_;
    std::string user_agent_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// The system this build runs on, as the service's user agent and reports name it.
inline constexpr const char* kPlatformDisplayName = "Linux";  // "Quendal/{} (Linux)"
inline constexpr const char* kPlatformOsName = "linux";       // the `os` of log batches and reports

// "Quendal/{version} ({system})".
std::string user_agent();

// A new client for the service's requests, with the client header of `settings` and the user agent.
std::shared_ptr<HttpClient> build_http_client(const BuildSettings& settings);
// The same for the call stream, which keeps its idle connections open.
std::shared_ptr<HttpClient> build_stream_client(const BuildSettings& settings);

// "Authorization: Bearer {token}".
std::pair<std::string, std::string> bearer(const std::string& token);

// A request carrying the bearer token. Build requests through a plain function like this one rather
// than with braced lists inside a coroutine: GCC 12 rejects initializer lists in coroutine bodies
// ("array used as initializer").
HttpRequest signed_request(std::string method, std::string url, const std::string& token,
                           std::chrono::milliseconds timeout, std::string body = {});

// The held session's token; none while signed out (a held session may carry an empty token).
std::optional<std::string> held_session_token(AppHandle app);
// The held session's token, or "" while signed out.
std::string session_token(AppHandle app);

// Every byte that is not an ASCII letter, digit or one of "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

}  // namespace quendal
