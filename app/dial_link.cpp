/*
 * Carries a dial link from a newly launched process to the running instance and reports what
 * became of it. The launched side sends one request line and waits in
 * `hand_over_dial_link_or_exit`, which returns only when this process may start itself. The
 * running side decodes the line, runs `take_dial_link` as a task and sends back one answer line.
 * That task checks the sign-in, then the link, and then asks in the dial window or dials at once;
 * a link kept from start-up goes the same way after sign-in.
 */
#include "app/dial_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QByteArray>

#include "app/dial_number.h"
#include "app/dial_window.h"
#include "app/instance_heartbeat.h"
#include "app/single_instance.h"
#include "calldata/dial_target.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "core/settings_file.h"
#include "core/tasks.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/qt/instance_channel.h"
#include "platform/system.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDialRequest = "dial ";
constexpr std::string_view kDone = "done ";
constexpr std::string_view kFailed = "failed ";
// The running instance answers once the confirm window shows, or once the platform has taken the
// call; the platform's own limit is 25 s.
constexpr std::chrono::seconds kAnswerWait{45};

constexpr std::string_view kInstanceSilent =
    "Not dialled: Quendal is running but did not answer. Try the link again in a moment.";
constexpr std::string_view kNoInstance =
    "Not dialled: Quendal is not running, and it cannot start here without a graphical display.";

bool signed_in(AppHandle app)
{
    return app.state->session.with([](const auto& session) { return session.has_value(); });
}

// One reason goes to the log, the window and the answer line. It is moved into the outcome last,
// since the first two still read it.
DialOutcome refused(AppHandle app, std::string reason)
{
    write_log("DIAL LINK: not dialled: " + escape_control_characters(reason));
    open_dial_window(app, dial_refusal_page(reason));
    return DialOutcome{.done = false, .text = std::move(reason)};
}

// The switch in `hand_over_dial_link_or_exit` relies on this never returning: its first two cases
// have no `break`.
[[noreturn]] void print_and_end(const DialOutcome& outcome)
{
    std::FILE* stream = outcome.done ? stdout : stderr;
    std::fputs((outcome.text + "\n").c_str(), stream);
    std::fflush(stream);
    end_process(outcome.done ? 0 : 1);
}

}  // namespace

std::string dial_request_line(const std::string& link)
{
    // "tel:+44" becomes "dial tel%3A%2B44", and a line break in the link becomes "%0A".
    return std::string(kDialRequest) + QByteArray::fromStdString(link).toPercentEncoding().toStdString();
}

std::optional<std::string> dial_link_of_request(const std::string& line)
{
    if (!line.starts_with(kDialRequest))
        return std::nullopt;
    // A bare "dial " gives an empty link, not an empty optional: the line is still a dial request,
    // and `take_dial_link` judges the link.
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(line.substr(kDialRequest.size()))).toStdString();
}

std::string dial_answer_line(const DialOutcome& outcome)
{
    std::string text = outcome.text;
    // The text is not encoded as the link is, so a line break would cut the answer short; "a\nb"
    // is sent as "a b".
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::string(outcome.done ? kDone : kFailed) + text;
}

DialOutcome read_dial_answer_line(const std::string& line)
{
    if (line.starts_with(kDone))
        return DialOutcome{.done = true, .text = line.substr(kDone.size())};
    if (line.starts_with(kFailed))
        return DialOutcome{.done = false, .text = line.substr(kFailed.size())};
    return DialOutcome{.done = false, .text = "Not dialled: Quendal gave an answer that could not be read."};
}

QCoro::Task<DialOutcome> take_dial_link(AppHandle app, std::string link)
{
    write_log("DIAL LINK: received " + escape_control_characters(first_bytes(link, 80)));
    if (!signed_in(app))
        co_return refused(app, std::string(kDialSignedOut));
    const Settings settings = current_settings(app.state->data_dir);
    const auto target = dial_target_of_link(link, phone_region_of(settings));
    if (!target)
        co_return refused(app, target.error());
    if (settings.confirm_dial) {
        write_log("DIAL LINK: asking to confirm " + target->address);
        open_dial_window(app, dial_confirm_page(*target));
        // Done means here that the question was put to the user. The launched process ends with 0
        // whatever the user then answers.
        co_return DialOutcome{.done = true, .text = "Confirm the call to " + target->shown + " in Quendal's window."};
    }
    // `dial_number` checks the sign-in and reads the address again, so its refusal can come even
    // after both checks above passed.
    auto placed = co_await dial_number(app, target->address);
    if (!placed)
        co_return refused(app, placed.error());
    co_return DialOutcome{.done = true, .text = "Calling " + target->shown + ": your phone rings first."};
}

bool answer_dial_request(AppHandle app, const std::string& line, std::function<void(const std::string&)> answer)
{
    auto link = dial_link_of_request(line);
    if (!link)
        return false;
    // The lambda captures nothing and takes its data as parameters, because a coroutine keeps its
    // parameters in its own frame while captures would be gone with the temporary lambda at the
    // first wait.
    spawn_task("dial link",
               [](AppHandle app, std::string link, std::function<void(const std::string&)> answer) -> QCoro::Task<> {
                   const DialOutcome outcome = co_await take_dial_link(app, std::move(link));
                   answer(dial_answer_line(outcome));
               }(app, std::move(*link), std::move(answer)));
    return true;
}

// Looks once a second without a time limit, and sleeps at least once even when a session is
// already there. No launched process waits for the outcome, so it ends in the log.
QCoro::Task<> take_dial_link_after_sign_in(AppHandle app, std::string link)
{
    // The set-up step runs first; then the link waits for a saved session or a sign-in.
    do
        co_await app.clock->sleep(1s);
    while (!signed_in(app));
    const DialOutcome outcome = co_await take_dial_link(app, std::move(link));
    write_log(std::string("DIAL LINK: ") + (outcome.done ? "done: " : "failed: ") +
              escape_control_characters(outcome.text));
}

void hand_over_dial_link_or_exit(const std::string& link, const std::string& data_dir, platform::System& system,
                                 const platform::Clock& clock, bool display_reachable)
{
    const platform::InstanceAnswer answer = platform::ask_running_instance(
        system.private_temp_dir(), instance_channel_name(), dial_request_line(link), kAnswerWait);
    switch (answer.kind) {
        case platform::InstanceAnswer::Kind::Answered:
            print_and_end(read_dial_answer_line(answer.line));
        case platform::InstanceAnswer::Kind::Unanswered:
            print_and_end(DialOutcome{.done = false, .text = std::string(kInstanceSilent)});
        case platform::InstanceAnswer::Kind::NoInstance:
            break;
    }
    // Tested after the request, so a launch without a display can still hand its link over, and
    // before the heartbeat check, so that a process that cannot start does not claim the heartbeat
    // file.
    if (!display_reachable)
        print_and_end(DialOutcome{.done = false, .text = std::string(kNoInstance)});
    // An instance that is starting up holds a fresh heartbeat before it listens.
    if (check_instance_heartbeat(data_file(data_dir, kHeartbeatFile), system, clock) == HeartbeatVerdict::Duplicate)
        print_and_end(DialOutcome{.done = false, .text = std::string(kInstanceSilent)});
}

}  // namespace quendal
