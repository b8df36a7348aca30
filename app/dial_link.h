#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {
namespace platform {
class Clock;
class System;
}  // namespace platform

// What became of a link: done (the confirm window asks, or the call is on its way) or not, with the
// text the user reads.
struct DialOutcome {
    bool done = false;
    std::string text;
};

// The single-instance request that carries a link: "dial " and the link percent-encoded, so that it
// stays one line whatever the link holds.
std::string dial_request_line(const std::string& link);
// The link a request line carries; nothing for any other line.
std::optional<std::string> dial_link_of_request(const std::string& line);

// The running instance's answer line, "done {text}" or "failed {text}", and its reading (a line of
// another shape is a failure that says so).
std::string dial_answer_line(const DialOutcome& outcome);
DialOutcome read_dial_answer_line(const std::string& line);

// A link the desktop handed to the program (`quendal tel:...`). It is read as data (see
// `dial_target_of_link`); then, unless the user turned the confirm off, the confirm window asks
// "Call {number}?"; with the confirm off it is dialled at once. What went wrong also shows in that
// window, since a link clicked in a browser has no terminal to tell.
QCoro::Task<DialOutcome> take_dial_link(AppHandle app, std::string link);

// The running instance's side of the channel: answers a "dial" request line through `answer` once
// the link is taken and returns true; false for any other line.
bool answer_dial_request(AppHandle app, const std::string& line, std::function<void(const std::string&)> answer);

// A program started with a link while no instance ran takes it once someone is signed in.
QCoro::Task<> take_dial_link_after_sign_in(AppHandle app, std::string link);

// A launch with a link, before anything else of the program starts: hands the link to the running
// instance, prints its answer (standard output when done, standard error otherwise) and ends the
// process with 0 or 1. Returns only when no instance runs and this process may start as the one that
// takes the link; the heartbeat file then names this process.
void hand_over_dial_link_or_exit(const std::string& link, const std::string& data_dir, platform::System& system,
                                 const platform::Clock& clock, bool display_reachable);

}  // namespace quendal
