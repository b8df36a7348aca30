#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

class QNetworkAccessManager;

namespace quendal {

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    // Sent after the client's default headers; one of the same name replaces the default.
    std::vector<HttpHeader> headers{};
    std::string body{};
    // The whole exchange (connect, send, wait, read the body) must end within this time; zero sets
    // no limit. The request is aborted when it passes.
    std::chrono::milliseconds timeout{0};
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers{};
    std::string body{};

    // The first header of this name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// A request that got no HTTP answer. The message is fit for a log line or an error text: addresses
// in it are scrubbed of secrets.
struct HttpError {
    enum class Kind {
        Timeout,     // the request's time limit passed
        Connection,  // no connection, refused, reset, TLS or proxy failure
        Request,     // the request could not be made (an address that does not parse, another scheme)
    };
    Kind kind = Kind::Connection;
    std::string message;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// An HTTP client with default headers and a user agent of its own. Copies share one connection pool;
// a client runs its requests on the thread that built it (the main thread).
class HttpClient {
public:
    // A plain client: no default headers, the library's user agent.
    HttpClient();
    HttpClient(std::vector<HttpHeader> default_headers, std::string user_agent);

    // Sends one request and waits for the whole answer. Any HTTP status is a response; only a
    // request that got no answer is an error.
    QCoro::Task<HttpResult> send(HttpRequest request) const;

    const std::vector<HttpHeader>& default_headers() const { return default_headers_; }
    const std::string& user_agent() const { return user_agent_; }

private:
    std::shared_ptr<QNetworkAccessManager> network_;
    std::vector<HttpHeader> default_headers_;
    std::string user_agent_;
};

// "Authorization: Bearer {token}", the header of a signed request.
HttpHeader bearer_header(const std::string& token);

// Whether a text may be sent as a header value: visible ASCII, blanks and tabs, nothing else.
bool is_valid_header_value(std::string_view value);

}  // namespace quendal
