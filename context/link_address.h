#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quendal {

// The one check and rebuild of every address the program hands to the desktop, whichever way it
// opens (the desktop's handler, a new browser window): an http, https, mailto or tel address that
// parses as one (no blanks or control characters; a web address names a host) is passed on as it
// was written, except a mail link, which is rebuilt from its recipients and its to, cc, bcc, subject
// and body fields only. Otherwise why it is refused.
std::expected<std::string, std::string> address_to_open(std::string_view url);

// A link's address as a log line may hold it: its scheme, its host and the length of its path, as in
// "https://crm.example.com (path 12)". Paths, queries and fragments of CRM links carry session ids
// and tokens, so none of them is written; "(unreadable address)" when it does not parse.
std::string address_for_log(std::string_view url);

}  // namespace quendal
