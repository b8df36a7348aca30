/*
 * Builds the errors of the call stream, either from a known refusal or from a bare text. Each
 * builder sets the kind that steers the supervisor together with the text for the log, and
 * `stream_error_of_text` works the kind out from such a text.
 */
#include "calls/stream_error.h"

#include <utility>

#include "core/text.h"

namespace quendal {

namespace {

constexpr std::string_view kLockedPrefix = "LOCKED:";

}  // namespace

StreamError StreamError::unauthorized()
{
    return StreamError{.kind = Kind::Unauthorized, .http_status = 401, .text = "401 Unauthorized"};
}

StreamError StreamError::locked(std::uint64_t seconds)
{
    return StreamError{.kind = Kind::Locked,
                       .http_status = 423,
                       .lock_seconds = seconds,
                       .text = std::string(kLockedPrefix) + std::to_string(seconds)};
}

StreamError StreamError::forbidden(std::string text)
{
    // A 403 has no kind of its own: the status and the prefix alone set it apart from other
    // failures.
    return StreamError{.kind = Kind::Other, .http_status = 403, .text = "403: " + std::move(text)};
}

StreamError StreamError::other(std::string text)
{
    return StreamError{.kind = Kind::Other, .text = std::move(text)};
}

StreamError stream_error_of_text(std::string text)
{
    // A refused token is tried first: "LOCKED:401" refuses the token too.
    if (text.find("401") != std::string::npos || text.find("Unauthorized") != std::string::npos)
        return StreamError{.kind = StreamError::Kind::Unauthorized, .text = std::move(text)};
    if (text.starts_with(kLockedPrefix)) {
        // Read before `text` is moved away, since the view points into it. "LOCKED:90" leaves "90"
        // to parse.
        const std::uint64_t seconds = locked_seconds(std::string_view(text).substr(kLockedPrefix.size()));
        return StreamError{.kind = StreamError::Kind::Locked, .lock_seconds = seconds, .text = std::move(text)};
    }
    return StreamError::other(std::move(text));
}

std::uint64_t locked_seconds(std::string_view rest)
{
    if (rest.starts_with('+'))
        rest.remove_prefix(1);
    return parse_unsigned(rest).value_or(60);
}

}  // namespace quendal
