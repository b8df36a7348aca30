#pragma once

#include <functional>
#include <string>

namespace quendal::platform {

// Whether a message of Qt's (by its category and level) is one a user at a terminal can act on:
// warnings and errors, but not the pages' console ("js") nor the web engine's start-up report
// ("qt.webenginecontext"), which only the log needs.
bool qt_message_for_terminal(const std::string& category, bool warning_or_worse);

// Sends every message of Qt and its web engine to `log_line` (one line each, "qt: [category] text"),
// and to standard error only those `qt_message_for_terminal` keeps, or all of them when `verbose`
// (the log line is then echoed already).
void route_qt_messages(std::function<void(const std::string&)> log_line, bool verbose);

}  // namespace quendal::platform
