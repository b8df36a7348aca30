/*
 * Builds the HTTP clients that speak to the service, both with the same identifying header and
 * user agent, and holds two small helpers for making requests: the current token and URL escaping.
 */
#include "app/service_client.h"

#include <vector>

#include "app/app_state.h"
#include "context/build_settings.h"
#include "context/identity.h"
#include "platform/system_name.h"

namespace quendal {

namespace {

std::vector<HttpHeader> identifying_headers()
{
    std::vector<HttpHeader> headers;
    const std::string& key = build_settings().client_key;
    // A key that cannot stand as a header value leaves the header out; the client is still built,
    // with its user agent alone.
    if (is_valid_header_value(key))
        headers.push_back({std::string(kClientHeader), key});
    return headers;
}

}  // namespace

std::string service_user_agent()
{
    return "Quendal/" + std::string(kVersion) + " (" + std::string(platform::system_display_name()) + ")";
}

HttpClient build_http_client()
{
    return HttpClient(identifying_headers(), service_user_agent());
}

HttpClient build_stream_client()
{
    return HttpClient(identifying_headers(), service_user_agent());
}

std::string session_token(AppHandle app)
{
    return app.state->session.with(
        [](const std::optional<Session>& session) { return session ? session->session_token : std::string(); });
}

std::string percent_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Without the cast a byte above 0x7f could be a negative `char`, and the shift below would
        // index outside `kHex`.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            // Byte 0xC3 gives "%C3": the high half 12 picks 'C', the low half 3 picks '3'.
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

}  // namespace quendal
