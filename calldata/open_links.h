#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace quendal {

// The address handed to the desktop's handler: an http, https, mailto or tel address that parses
// as one (no blanks or control characters; a web address names a host) is passed on as it was
// written, except a mail link, which is rebuilt from its recipients and its to, cc, bcc, subject and
// body fields only. Otherwise why it is refused.
std::expected<std::string, std::string> address_to_open(std::string_view url);

// Opens an address with the desktop's handler for its scheme (xdg-open), without waiting for it. The
// address is handed over as one argument, never through a shell, and only for http, https, mailto and
// tel addresses. Error: "Fallback open failed: {}".
std::expected<void, std::string> shell_open_url(AppHandle app, const std::string& url);

}  // namespace quendal
