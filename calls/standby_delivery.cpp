/*
 * Hands a call's record to a page that is already loaded, and falls back to loading the call's
 * address when the page stays silent. A shared map from window label to call id holds the records
 * still waiting for an answer. The page's answer and the time-out task both try to remove the
 * entry, and whichever does so first decides whether the window is navigated. `standby_answered`
 * changes nothing and polls until the entry is gone.
 */
#include "calls/standby_delivery.h"

#include "calls/call_records.h"

#include <nlohmann/json.hpp>

#include "calls/standby_navigation.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/tasks.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

std::string line_start(const std::string& logged_id, const std::string& label)
{
    return "POPUP POOL IN PLACE: call_id=" + logged_id + " label=" + label;
}

// Whether the record handed to `label` still waits for its page's answer; `settle` also forgets it.
bool awaiting_answer(AppHandle app, const std::string& label, bool settle)
{
    // The look and the erase share one visit to the map, so with `settle` a true result means this
    // caller removed the entry.
    return app.calls->standby_deliveries().with([&](auto& waiting) {
        const bool found = waiting.contains(label);
        if (settle)
            waiting.erase(label);
        return found;
    });
}

// A page that took the record but did not answer (its script stopped, the answer was lost) shows the
// call all the same: the window is loaded with the call's address.
QCoro::Task<> load_unless_answered(AppHandle app, std::string label, std::string logged_id, std::string encoded)
{
    co_await app.clock->sleep(kStandbyAnswerLimit);
    // The entry is settled before the window is looked up, so a window closed in the meantime
    // leaves no entry behind.
    if (!awaiting_answer(app, label, true) || !app.shell->has_window(label))
        co_return;
    write_log(line_start(logged_id, label) + " no answer within " + std::to_string(kStandbyAnswerLimit.count()) +
              " ms, navigating");
    navigate_standby(app, label, logged_id, encoded);
}

}  // namespace

bool deliver_to_standby(AppHandle app, const std::string& label, const std::string& call_id,
                        const std::string& logged_id, const std::string& call_data)
{
    const std::string start = line_start(logged_id, label);
    if (!app.shell->listens_to(label, kStandbyCallEvent)) {
        write_log(start + " page not listening, navigating");
        return false;
    }
    // Entered before the event goes out, so that an answer finds its entry however soon it comes.
    app.calls->standby_deliveries().with([&](auto& waiting) { waiting[label] = call_id; });
    const nlohmann::json record{{"call_id", call_id}, {"data", call_data}};
    if (auto sent = app.shell->emit_to(label, kStandbyCallEvent, record); !sent) {
        // Taken back, or `standby_answered` would wait for a record that never went out.
        awaiting_answer(app, label, true);
        write_log(start + " emit failed: " + sent.error() + ", navigating");
        return false;
    }
    write_log(start + " \xE2\x86\x92 record handed over");
    spawn_task("standby answer", load_unless_answered(app, label, logged_id, percent_encode(call_data)));
    return true;
}

std::expected<void, std::string> standby_call_taken(AppHandle app, const std::string& call_id)
{
    const auto label = app.calls->standby_deliveries().with([&](auto& waiting) -> std::optional<std::string> {
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->second == call_id) {
                // The page names just its call, so the map is searched by value. The label is
                // copied first because erasing destroys the key.
                std::string taken = it->first;
                waiting.erase(it);
                return taken;
            }
        return std::nullopt;
    });
    const std::string logged_id = escape_control_characters(call_id);
    if (!label)
        return std::unexpected("no record of call " + logged_id + " waits for its page");
    write_log(line_start(logged_id, *label) + " answered");
    return {};
}

QCoro::Task<> standby_answered(AppHandle app, std::string label)
{
    constexpr auto kStep = 20ms;
    // Runs one step past the limit, so the time-out task can settle first: at most 26 sleeps of 20
    // ms, 520 ms against 500.
    for (auto waited = 0ms; waited < kStandbyAnswerLimit + kStep && awaiting_answer(app, label, false); waited += kStep)
        co_await app.clock->sleep(kStep);
}

}  // namespace quendal
