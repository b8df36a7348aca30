/*
 * Backs two diagnostics: one sends a made-up call through the real popup path, the other judges
 * the live stream by the age of its last frame. The popup test builds a call record, hands it to
 * the popup service and answers at once, while a spawned task waits, closes the window and forgets
 * the call. Both tasks find the call by the same fixed id. The stream test only reads shared
 * state.
 */
#include "maintenance/test_popup.h"

#include "calls/call_alerts.h"
#include "calls/call_registry.h"
#include "calls/popup_label.h"
#include "calls/popup_windows.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/tasks.h"
#include "maintenance/rfc3339_time.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

namespace {

std::string popup_failure_text(const std::string& error)
{
    return "Popup creation failed: " + error + ", likely a WebView2, display, or antivirus issue.";
}

}  // namespace

nlohmann::json test_call_record(std::uint64_t outer_millis, std::uint64_t segment_millis)
{
    const nlohmann::json segment = {{"id", 1},
                                    {"extension", "TEST"},
                                    {"name", "Test"},
                                    {"status", "ringing"},
                                    {"sub_status", ""},
                                    {"type", "user"},
                                    {"start_time", rfc3339_utc(segment_millis)},
                                    {"recorded", 0}};
    // The lists are built with array() because empty braces alone would not give an empty JSON
    // array.
    return {{"id", 99999999},
            {"ext_tracking_id", kTestCallId},
            {"remote_number", "+15551234567"},
            {"remote_name", "Health Check Test"},
            {"direction", "incoming"},
            {"in_progress", 1},
            {"start_time", rfc3339_utc(outer_millis)},
            {"segments", nlohmann::json::array({segment})},
            {"integration", nlohmann::json::array()},
            {"default_links", nlohmann::json::array()}};
}

QCoro::Task<std::expected<std::string, std::string>> test_popup(AppHandle app)
{
    write_log("TEST_POPUP: invoked from diagnostics window");
    const std::uint64_t outer = app.clock->unix_millis();
    // The clock is read a second time for the segment, so its start may lie slightly after the
    // call's own.
    const std::string record = test_call_record(outer, app.clock->unix_millis()).dump();
    auto created = create_call_popup(app, record, kTestCallId);
    if (!created) {
        write_log("TEST_POPUP: failed: " + created.error());
        co_return std::unexpected(popup_failure_text(created.error()));
    }
    write_log("TEST_POPUP: create_call_popup returned Ok, popup window should be visible");
    // Started only once the popup service has accepted the call, and not awaited, so the answer
    // arrives while the popup is still showing.
    spawn_task("close_test_popup_later", close_test_popup_later(app, kTestCallId));
    // The setting changes only the wording of the answer; the closing task runs in both cases, as
    // the call has to be forgotten either way.
    if (ringing_calls_now(app) == RingingCalls::NotificationOnly)
        co_return std::string(
            "Test call sent as a desktop notification, with no popup window, as the Ringing calls setting asks. "
            "Auto-closes in 8 seconds.");
    co_return std::string("Popup created, should be visible on your screen now. Auto-closes in 8 seconds.");
}

// `call_id` is taken by value so that the coroutine owns its text across the sleep, after the
// starting command has finished.
QCoro::Task<> close_test_popup_later(AppHandle app, std::string call_id)
{
    co_await app.clock->sleep(kTestPopupLifetime);
    // The label is looked up after the wait and before the call is forgotten. The window may be
    // gone by then, or never have existed when only a notification was sent, hence the check.
    const std::string label = popup_label_for(*app.calls, call_id);
    if (app.shell->has_window(label)) {
        (void)app.shell->close(label);
        write_log("TEST_POPUP: auto-closed after 8s");
    }
    // The update flow waits while any popup is recorded; the test popup must not hold it up.
    forget(app, call_id, ForgetReason::TestPopupClosed);
}

QCoro::Task<std::expected<std::string, std::string>> test_sse_event(AppHandle app)
{
    // Without a session the missing frames would say nothing about the stream, so this is answered
    // first.
    if (!app.state->session.with([](const auto& s) { return s.has_value(); }))
        co_return std::unexpected(std::string("Not signed in, sign in first to test the live stream."));
    const std::optional<std::uint64_t> last = app.state->last_frame_at.get();
    // No frame yet is kept apart from an old frame: a quiet session can be the reason, so the
    // answer asks for a test call instead of reporting a stall.
    if (!last) {
        write_log("TEST_STREAM: no WS frame received yet this session");
        co_return std::unexpected(std::string(
            "Connected but no frames received yet. Either no calls have happened for your group during this "
            "session, or the WebSocket isn't receiving server-pushed frames. Make a test call and click again."));
    }
    const std::uint64_t age = platform::age_seconds(app.clock->unix_seconds(), *last);
    const std::string seconds = std::to_string(age);
    // The limit itself still passes: an age of 30 seconds is live, 31 is stalled.
    if (age > kLiveStreamSeconds) {
        write_log("TEST_STREAM: WS frame age " + seconds + "s, stream stalled");
        co_return std::unexpected("Last frame arrived " + seconds +
                                  " seconds ago, stream appears stalled. Quit and relaunch the Quendal app; if the "
                                  "issue persists it's usually a corporate firewall, VPN, or antivirus dropping the "
                                  "WebSocket connection one-way.");
    }
    write_log("TEST_STREAM: WS frame age " + seconds + "s, stream is live");
    // Only an age of exactly 1 takes the singular; a frame from this very second reads "0
    // seconds".
    co_return "Live stream is delivering frames (last frame " + seconds + " second" + (age == 1 ? "" : "s") + " ago).";
}

}  // namespace quendal
