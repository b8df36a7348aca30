#pragma once

#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/http_client.h"

namespace quendal {

// The header that identifies the program to the service; its value (the client key) is never logged.
inline constexpr std::string_view kClientHeader = "X-Quendal-Client";

// "Quendal/{version} ({system})".
std::string service_user_agent();

// A new client for the service's requests: every request carries the client header and the user
// agent. No time limit of its own; each request sets one. Never fails.
HttpClient build_http_client();

// The same for the call stream's long-lived client. Qt keeps idle pooled connections for a fixed
// time that cannot be switched off; this client has a pool of its own, so the stream's connection is
// never shared with other requests.
HttpClient build_stream_client();

// The token of the session held in memory, or the empty text while signed out.
std::string session_token(AppHandle app);

// The UTF-8 bytes of `text` with every byte other than ASCII letters, digits and "-._~" written as
// "%XX" (upper-case hex), fit for one URL component.
std::string percent_encode(std::string_view text);

}  // namespace quendal
