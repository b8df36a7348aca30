/*
 * Sends one telephony request and returns the server's answer as UTF-8 text. The address is first
 * compared with the known call-control host: a match yields a path that is posted in a JSON
 * envelope to the service's proxy, and anything else goes straight to the XSI server with Basic
 * credentials. A proxy failure falls back to the direct route only while a password is held. Both
 * routes hand back whatever HTTP status arrived, except a proxied 502 carrying the upstream
 * marker, which counts as a proxy failure. No state is kept between requests.
 */
#include "calldata/xsi_request.h"

#include <algorithm>
#include <array>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include "calldata/fill_text.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/secure_address.h"
#include "core/service_endpoints.h"
#include "core/text.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

// Limits the direct attempt alone; as a fallback it starts after the proxy attempt has used up its
// own time.
constexpr auto kDirectLimit = 10s;
constexpr std::string_view kUpstreamMarker = "XSI_UPSTREAM_";

struct HostAndPort {
    // Both views point into the caller's string and are valid only while it lives. For an IPv6
    // literal the brackets stay part of the host.
    std::string_view host;
    std::optional<unsigned> port;  // none: the scheme's default
};

// "host", "host:port" or "[v6]:port"; an empty port (a bare colon) means the default one.
std::optional<HostAndPort> split_host_port(std::string_view authority)
{
    std::string_view host = authority;
    std::string_view port_text;
    // Brackets come first because an IPv6 literal contains colons itself: "[::1]:8443" gives host
    // "[::1]" and port 8443, while "[::1]8443" is rejected.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port_text = rest.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    HostAndPort out{host, std::nullopt};
    if (port_text.empty())
        return out;
    // The length test runs before parsing, so at most five characters reach the range check:
    // "65536" fails for its value, "000443" for its six characters.
    const auto port = port_text.size() > 5 ? std::nullopt : parse_unsigned(port_text);
    if (!port || *port > 65535)
        return std::nullopt;
    out.port = static_cast<unsigned>(*port);
    return out;
}

std::string base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Adding to `i` instead of subtracting from the unsigned size avoids a wrap-around for inputs
    // shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts to unsigned char, a byte from 0x80 up would be sign-extended where
        // char is signed and overwrite its neighbours' bits. "a:b" is 0x613A62, which splits into
        // the indexes 24, 19, 41 and 34: "YTpi".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte is left: its 8 bits fill two characters, padded with zero bits, so "a" becomes
    // "YQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes are left: 16 bits need three characters, so "ab" becomes "YWI=".
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The "charset" parameter of a content type, without quotes; empty when there is none.
std::string charset_of(std::string_view content_type)
{
    // Starting at the first semicolon skips the media type; each round then takes the text up to
    // the next one. "text/xml; charset=ISO-8859-1" gives "ISO-8859-1".
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const auto end = content_type.find(';', start + 1);
        const std::string_view parameter = trim(
            content_type.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1),
            kSpaceAndTab);
        const auto eq = parameter.find('=');
        if (eq != std::string_view::npos &&
            equal_ignoring_ascii_case(trim(parameter.substr(0, eq), kSpaceAndTab), "charset")) {
            std::string value(trim(parameter.substr(eq + 1), kSpaceAndTab));
            // The size test keeps a value of one single quote, which is both front and back, from
            // counting as a quoted one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end;
    }
    return {};
}

// An empty body counts as none, which decides about the content headers of a direct request and
// the "body" key of a proxied one.
bool has_body(const XsiRequest& request)
{
    return request.body && !request.body->empty();
}

// The request is held by reference, so the caller's object must outlive the coroutine;
// `xsi_request` keeps it in its own frame and awaits the result there. The address and method
// checks come before any network traffic.
QCoro::Task<XsiResult> send_direct(const XsiRequest& request)
{
    // The user's Basic password goes to the XSI server only over TLS; a proxy that failed never
    // downgrades the request to plain http.
    if (ascii_lower(request.url).starts_with("http://") && !is_secure_address(request.url)) {
        // The method has not been checked against the list yet, so it is escaped here; the log
        // line after the answer can write it as it is.
        write_log(
            fill("XSI {} (direct): refused, the address is not https", escape_control_characters(request.method)));
        co_return std::unexpected(std::string("Call control is unavailable: the call-control address is not secure."));
    }
    // The comparison is exact, so a lower-case "get" is refused.
    static constexpr std::array<std::string_view, 4> kMethods{"GET", "PUT", "POST", "DELETE"};
    if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end())
        co_return std::unexpected("XSI direct: unsupported method " + request.method);

    HttpRequest http{.method = request.method, .url = request.url, .headers = {}, .body = {}, .timeout = kDirectLimit};
    http.headers.emplace_back("Authorization", xsi_basic_credential(request.xsi_user, request.password));
    http.headers.emplace_back("Accept", "application/xml");
    if (has_body(request)) {
        http.headers.emplace_back("Content-Type", "application/xml");
        http.body = *request.body;
    } else if (request.method == "PUT" || request.method == "DELETE") {
        // A PUT or DELETE without a body still declares its length, as zero, so the server need
        // not guess whether one follows.
        http.headers.emplace_back("Content-Length", "0");
    }

    // A plain client: the XSI server is not the service and gets neither its client header nor the
    // user agent.
    auto client =
        std::make_shared<HttpClient>(std::vector<std::pair<std::string, std::string>>{}, std::string(), false);
    auto answer = co_await client->send(std::move(http));
    if (!answer)
        co_return std::unexpected("XSI direct request failed: " + answer.error().message);
    // A 404 or 500 is a normal result at this level; only a request that got no answer is an
    // error.
    XsiResponse response{static_cast<std::uint16_t>(answer->status),
                         decode_answer_body(answer->body, answer->header("content-type"))};
    write_log(fill("XSI {} (direct): status={}", request.method, response.status));
    co_return response;
}

// The proxy attempt: the XSI answer, or the reason the proxy could not deliver one.
QCoro::Task<std::expected<XsiResponse, std::string>> send_through_proxy(const XsiRequest& request,
                                                                        const std::string& path,
                                                                        const BuildSettings& settings)
{
    // The outer request is a POST whatever the XSI method is. The session token in the header is
    // for the service, while the real method, the path and the Basic credential travel in the JSON
    // body.
    HttpRequest http{.method = "POST",
                     .url = service_url(settings, service_endpoints::kXsiProxy),
                     .headers = {bearer(request.session_token), {"Content-Type", "application/json"}},
                     .body = xsi_proxy_body(request, path),
                     .timeout = service_endpoints::kXsiProxy.limit};
    auto client = build_http_client(settings);
    auto answer = co_await client->send(std::move(http));
    if (!answer)
        co_return std::unexpected("network: " + answer.error().message);
    XsiResponse response{static_cast<std::uint16_t>(answer->status),
                         decode_answer_body(answer->body, answer->header("content-type"))};
    // Both conditions are needed: a 502 without the marker is passed on as an answer, while one
    // with it becomes an error that lets the caller fall back. At most 200 characters of the body
    // go into the reason.
    if (response.status == 502 && response.body.find(kUpstreamMarker) != std::string::npos)
        co_return std::unexpected("proxy upstream error: " + first_characters(response.body, 200));
    write_log(fill("XSI {} (proxy): status={} body_len={}", escape_control_characters(request.method), response.status,
                   response.body.size()));
    co_return response;
}

}  // namespace

std::optional<std::string> xsi_proxy_path(std::string_view url, std::string_view known_xsi_host)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::nullopt;
    const std::string_view scheme = url.substr(0, scheme_end);
    unsigned default_port = 0;
    if (equal_ignoring_ascii_case(scheme, "https"))
        default_port = 443;
    else if (equal_ignoring_ascii_case(scheme, "http"))
        default_port = 80;
    else
        return std::nullopt;

    const std::size_t authority_start = scheme_end + 3;
    // The authority ends at the first of these, so a colon or "@" in the path or query is not
    // taken for part of it.
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos)
        authority_end = url.size();
    const std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    // An empty known host gives nothing here, so no address matches and every request takes the
    // direct way.
    const auto target = split_host_port(authority);
    const auto known = split_host_port(known_xsi_host);
    if (!target || !known || !equal_ignoring_ascii_case(target->host, known->host) ||
        target->port.value_or(default_port) != known->port.value_or(default_port))
        return std::nullopt;
    // An address that ends with its authority gives an empty text, which is still a match: test
    // the optional, not the text.
    return std::string(url.substr(authority_end));
}

std::string xsi_basic_credential(std::string_view user, std::string_view password)
{
    std::string pair;
    pair.reserve(user.size() + 1 + password.size());
    pair.append(user).append(":").append(password);
    return "Basic " + base64(pair);
}

std::string xsi_proxy_body(const XsiRequest& request, std::string_view path)
{
    // The replace handler given to `dump` below turns bytes that are not valid UTF-8 into U+FFFD;
    // the default handler would throw.
    nlohmann::json body = nlohmann::json::object();
    if (has_body(request))
        body["body"] = *request.body;
    body["method"] = request.method;
    body["path"] = std::string(path);
    body["xsi_authorization"] = xsi_basic_credential(request.xsi_user, request.password);
    // nlohmann::json keeps object keys in ascending byte order.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string decode_answer_body(const std::string& bytes, std::string_view content_type)
{
    const std::string charset = charset_of(content_type);
    // A charset name Qt does not know leaves the decoder invalid, hence the switch to UTF-8 below.
    QStringDecoder decoder(charset.empty() ? "UTF-8" : charset.c_str());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    // `fromRawData` wraps the bytes without copying them. The QString made in the same statement
    // owns its characters, so nothing refers to `bytes` afterwards.
    const QString text = decoder.decode(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return text.toStdString();
}

QCoro::Task<XsiResult> xsi_request(XsiRequest request, BuildSettings settings)
{
    const auto path = xsi_proxy_path(request.url, settings.known_xsi_host);
    if (!path) {
        // With no password there is nothing to authenticate a direct request with, so it fails
        // without being sent.
        if (request.password.empty())
            co_return std::unexpected(
                std::string("Call control is unavailable for this session (no proxy route and no local credentials)."));
        co_return co_await send_direct(request);
    }

    auto proxied = co_await send_through_proxy(request, *path, settings);
    // Any relayed status ends here, a 4xx included; only a failed delivery goes on to the
    // fallback.
    if (proxied)
        co_return std::move(*proxied);
    const std::string& reason = proxied.error();
    if (!request.password.empty()) {
        write_log(fill("XSI proxy failed, falling back to direct ({}): {}", escape_control_characters(request.method),
                       escape_control_characters(reason)));
        co_return co_await send_direct(request);
    }
    write_log(fill("XSI proxy failed and no local BW credentials (OAuth session), not falling back to direct ({}): {}",
                   escape_control_characters(request.method), escape_control_characters(reason)));
    co_return std::unexpected("Call control is temporarily unavailable (server proxy unreachable: " + reason +
                              "). Please try again in a moment.");
}

}  // namespace quendal
