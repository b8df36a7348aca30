#include "app/call_verbs.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/panels.h"
#include "app/single_instance.h"
#include "calldata/xsi_call_actions.h"
#include "calls/call_record.h"
#include "calls/call_registry.h"
#include "calls/call_state_commands.h"
#include "calls/popup_record.h"
#include "calls/popup_windows.h"
#include "context/build_settings.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "core/tasks.h"
#include "platform/system.h"

namespace quendal {

namespace {

// One action on a call: which call it takes, the popup buttons' request word, and what the popup
// shows once the request went through (none: the popup closes, as after its Decline and End).
struct CallVerbPlan {
    std::string_view verb;
    bool takes_ringing_call;
    std::string_view xsi_action;
    std::string_view state_after;
    std::string_view described;  // "Could not {} the call"
};

constexpr std::array<CallVerbPlan, 5> kPlans{{
    {"answer", true, "answer", "answered", "answer"},
    {"decline", true, "decline", "", "decline"},
    {"hang-up", false, "end", "", "hang up"},
    {"hold", false, "hold", "held", "hold"},
    {"resume", false, "resume", "resumed", "resume"},
}};

constexpr std::string_view kLookup = "lookup";
// How long a launch waits for the running instance's outcome: the platform's requests (a calls list,
// the calls' details, the action) each have their own limit well inside it.
constexpr std::chrono::seconds kCallVerbLimit{60};

const CallVerbPlan* plan_of(std::string_view verb)
{
    const auto it = std::ranges::find(kPlans, verb, &CallVerbPlan::verb);
    return it == kPlans.end() ? nullptr : &*it;
}

// The call the verb acts on: the newest ringing call, or the call in progress.
std::optional<CallView> target_call(AppHandle app, const CallVerbPlan& plan)
{
    if (!plan.takes_ringing_call)
        return active_call(app);
    auto ringing = ringing_calls(app);
    if (ringing.empty())
        return std::nullopt;
    return std::move(ringing.front());
}

// What the popup shows after the request went through, as after a click on its button.
QCoro::Task<> follow_in_popup(AppHandle app, const CallVerbPlan& plan, const CallView& call, std::string label)
{
    if (!plan.state_after.empty()) {
        send_call_state_update(app, label,
                               CallStateUpdate{.status = std::string(plan.state_after), .call_id = call.call_id});
        co_return;
    }
    dismiss_call(app, call.call_id);
    (void)co_await hide_popup(app, call.call_id);
}

QCoro::Task<std::expected<void, std::string>> run_on_call(AppHandle app, const CallVerbPlan& plan)
{
    const bool signed_in = app.state->session.with([](const auto& session) { return session.has_value(); });
    if (!signed_in)
        co_return std::unexpected(std::string(kNobodySignedIn));
    const auto call = target_call(app, plan);
    if (!call || !call->popup_label)
        co_return std::unexpected(std::string(plan.takes_ringing_call ? kNoRingingCall : kNoCallInProgress));
    const std::string label = *call->popup_label;
    write_log("CALL ACTION: " + std::string(plan.verb) + " call_id=" + escape_control_characters(call->call_id) +
              " label=" + label);

    // The request names the call as the popup's own buttons name it.
    const PopupCallIdentity identity = popup_call_identity(app, label).value_or(PopupCallIdentity{});
    XsiActionRequest request;
    request.action = std::string(plan.xsi_action);
    request.remote_number = identity.remote_number;
    request.ext_tracking_id = identity.ext_tracking_id;
    request.xsi_call_id = identity.xsi_call_id;
    auto done = co_await xsi_call_action(app, std::move(request));
    if (!done) {
        write_log("CALL ACTION: " + std::string(plan.verb) + " failed: " + escape_control_characters(done.error()));
        co_return std::unexpected("Could not " + std::string(plan.described) + " the call: " + done.error());
    }
    co_await follow_in_popup(app, plan, *call, label);
    co_return std::expected<void, std::string>();
}

}  // namespace

CommandLineExit call_verb_exit(const std::expected<platform::ActionOutcome, platform::AskFailure>& asked)
{
    const auto failure = [](std::string_view text) {
        return CommandLineExit{
            .code = kExitCannotRun, .text = "quendal: " + std::string(text) + "\n", .to_error_stream = true};
    };
    if (!asked)
        return failure(asked.error() == platform::AskFailure::NoInstance ? kNotRunning : kNoAnswer);
    if (!*asked)
        return failure(asked->error());
    return CommandLineExit{.code = 0, .text = {}, .to_error_stream = false};
}

void hand_call_verb_over(const std::string& verb, platform::System& system)
{
    const CommandLineExit exit = call_verb_exit(
        platform::ask_instance_action(system.private_temp_dir(), instance_channel_name(), verb, kCallVerbLimit));
    std::fputs(exit.text.c_str(), exit.to_error_stream ? stderr : stdout);
    std::fflush(exit.to_error_stream ? stderr : stdout);
    end_process(exit.code);
}

namespace {

QCoro::Task<> answer_call_verb(AppHandle app, std::string verb, platform::ActionDone done)
{
    done(co_await run_call_verb(app, std::move(verb)));
}

}  // namespace

void start_call_verb(AppHandle app, const std::string& verb, platform::ActionDone done)
{
    spawn_task("call action " + verb, answer_call_verb(app, verb, std::move(done)));
}

std::unique_ptr<platform::ApplicationActions> offer_call_verbs(AppHandle app)
{
    std::vector<std::string> verbs(platform::kInstanceActions.begin(), platform::kInstanceActions.end());
    std::string bus_name(kIdentifier);
    // Lets end-to-end tests that run side by side on one bus each offer the actions under a name of
    // their own.
    if (is_test_build() && qEnvironmentVariableIsSet("QUENDAL_TEST_BUS_NAME"))
        bus_name = qEnvironmentVariable("QUENDAL_TEST_BUS_NAME").toStdString();
    auto offered = platform::offer_application_actions(
        bus_name, std::move(verbs),
        [app](const std::string& verb, platform::ApplicationActionDone done) { start_call_verb(app, verb, done); });
    if (!offered) {
        write_log("DESKTOP ACTIONS: not offered on the session bus: " + offered.error());
        return nullptr;
    }
    write_log("DESKTOP ACTIONS: offered on the session bus as " + bus_name);
    return std::move(*offered);
}

bool is_call_verb(std::string_view verb)
{
    return verb == kLookup || plan_of(verb) != nullptr;
}

QCoro::Task<std::expected<void, std::string>> run_call_verb(AppHandle app, std::string verb)
{
    if (verb == kLookup)
        co_return co_await open_panel(app, "lookup");
    const CallVerbPlan* plan = plan_of(verb);
    if (!plan)
        co_return std::unexpected("Unknown action: " + verb);
    co_return co_await run_on_call(app, *plan);
}

}  // namespace quendal
