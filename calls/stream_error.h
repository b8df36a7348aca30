#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// Why one connection of the call stream ended without success. The supervisor decides what comes
// next from `kind` and `lock_seconds`; `text` is what the log shows ("401 Unauthorized", "403: ...",
// "LOCKED:60", "ws_connect: ...", "ws_read: ..."), never the token.
struct StreamError {
    enum class Kind {
        Unauthorized,  // the service refused the token: sign in again
        Locked,        // another connection holds the session: wait `lock_seconds`
        Other,         // anything else, a refused upgrade with another status included
    };
    Kind kind = Kind::Other;
    std::optional<int> http_status;  // the status of a refused upgrade, when there was one
    std::uint64_t lock_seconds = 0;  // Locked only: how long the service asks the client to stay away
    std::string text;

    static StreamError unauthorized();
    static StreamError locked(std::uint64_t seconds);
    static StreamError forbidden(std::string text);
    static StreamError other(std::string text);
};

// An error known only by its text (a socket's own message, a script of errors): an "Unauthorized" or
// "401" anywhere in it refuses the token, and "LOCKED:{n}" asks to wait n seconds (`locked_seconds`).
// The text is kept as it is.
StreamError stream_error_of_text(std::string text);

// The seconds a "LOCKED:{n}" answer asks for: an unsigned decimal with an optional "+"; 60 for
// anything else (empty, a sign alone, other characters, beyond 64 bits).
std::uint64_t locked_seconds(std::string_view rest);

}  // namespace quendal
