#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "app/command_line.h"
#include "core/app_handle.h"
#include "platform/application_actions.h"
#include "platform/qt/instance_channel.h"

namespace quendal {
namespace platform {
class System;
}

// The actions the user may take on a call from outside its popup (the command line, the desktop's
// application actions, global shortcuts): "answer" and "decline" act on the newest ringing call,
// "hang-up", "hold" and "resume" on the call in progress, and "lookup" opens the contact lookup.
// Each runs the popup buttons' own request and then updates the popup as its button would.
// Nothing when done, else the text for the user: nobody signed in, no call that fits, or why the
// telephony platform's request failed.
QCoro::Task<std::expected<void, std::string>> run_call_verb(AppHandle app, std::string verb);

// The running instance's side: starts carrying out an action that a later launch or the desktop
// asked for, and answers it through `done` once it is done.
void start_call_verb(AppHandle app, const std::string& verb, platform::ActionDone done);

// Offers the actions to the desktop on the session bus under the program's own name; nothing (and a
// log line) when the bus cannot be had, the command line and the channel still serving them.
std::unique_ptr<platform::ApplicationActions> offer_call_verbs(AppHandle app);

// Whether `verb` is one of the actions above.
bool is_call_verb(std::string_view verb);

// How the command line reports an action handed to the running instance: exit 0 when done, else 1
// with the reason on standard error.
CommandLineExit call_verb_exit(const std::expected<platform::ActionOutcome, platform::AskFailure>& asked);

// A launch with an action: hands it to this user's running instance, waits for the outcome, prints
// it and ends the process. Never starts the program itself.
[[noreturn]] void hand_call_verb_over(const std::string& verb, platform::System& system);

// The texts of the refusals, as the user reads them.
inline constexpr std::string_view kNobodySignedIn = "Nobody is signed in to Quendal";
inline constexpr std::string_view kNoRingingCall = "No call is ringing";
inline constexpr std::string_view kNoCallInProgress = "No call is in progress";
inline constexpr std::string_view kNotRunning = "Quendal is not running; start it first";
inline constexpr std::string_view kNoAnswer = "the running Quendal did not answer in time";

}  // namespace quendal
