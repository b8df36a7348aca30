// The handler of each command of the manifest (context/commands.json): what the page's arguments are
// read as and which function of which subsystem answers. The build makes the table that names them.

#include "app/call_shortcuts.h"
#include "app/command_runner.h"
#include "app/dial_number.h"
#include "app/log_shipping.h"
#include "app/monitors.h"
#include "app/open_in_new_window.h"
#include "app/panels.h"
#include "app/sign_in.h"
#include "calldata/contact_commands.h"
#include "calldata/lookups.h"
#include "calldata/xsi_call_actions.h"
#include "calldata/xsi_devices.h"
#include "calls/call_records.h"
#include "calls/call_state_commands.h"
#include "calls/popup_label.h"
#include "calls/popup_placement.h"
#include "calls/popup_windows.h"
#include "calls/standby_delivery.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "core/session_file.h"
#include "core/settings_file.h"
#include "maintenance/cache_clearing.h"
#include "maintenance/diagnostics_bundle.h"
#include "maintenance/diagnostics_window.h"
#include "maintenance/health_report.h"
#include "maintenance/notification_suppression.h"
#include "maintenance/reachability.h"
#include "maintenance/test_popup.h"
#include "maintenance/update_check.h"

namespace quendal {

namespace {

// The log goes to the service ahead of a support bundle; the bundle is sent whatever came of it.
QCoro::Task<> ship_logs_before_bundle(AppHandle app, std::string token)
{
    (void)co_await ship_logs(app, std::move(token));
}

}  // namespace

using namespace command_runner;
using S = std::string;

CommandRunner handle_get_settings()
{
    // No arguments: the type list and the name list are both empty, and the lambda gets the app
    // handle alone.
    return sync<>({}, [](AppHandle app) { return get_settings(app); });
}

CommandRunner handle_save_settings()
{
    // The settings come as one text and are passed on whole; nothing in them is read here.
    return sync<Text>({"settings"}, [](AppHandle app, S text) { return save_settings(app, text); });
}

CommandRunner handle_get_monitors()
{
    return sync<>({}, [](AppHandle app) { return get_monitors(app); });
}

CommandRunner handle_get_call_shortcuts()
{
    // Worked out anew for each request, so without the portal, keys changed in GNOME's own
    // settings show the next time the page asks.
    return sync<>({}, [](AppHandle app) { return get_call_shortcuts(app); });
}

CommandRunner handle_set_call_shortcut()
{
    // Names, types and lambda parameters pair up by position. Both arguments are text, so swapping
    // them in one place would still compile, and set_call_shortcut would then reject the keys as
    // an unknown action. An empty binding is a valid value: it removes the shortcut.
    return sync<Text, Text>({"action", "binding"},
                            [](AppHandle app, S action, S binding) { return set_call_shortcut(app, action, binding); });
}

CommandRunner handle_get_session()
{
    return sync<>({}, [](AppHandle app) { return get_session(app); });
}

CommandRunner handle_quendal_login()
{
    // The lambda is no coroutine: it returns what quendal_login returns, and its own parameters do
    // not outlive that. Hence the moves, which hand the texts on instead of lending them.
    return async<Text, Text>({"userId", "password"}, [](AppHandle app, S user, S password) {
        return quendal_login(app, std::move(user), std::move(password));
    });
}

CommandRunner handle_quendal_check_auth()
{
    return async<Text>({"email"}, [](AppHandle app, S email) { return quendal_check_auth(app, std::move(email)); });
}

CommandRunner handle_quendal_oauth_complete()
{
    // Six texts in a row: a swap among the names or the parameters compiles, and could put the
    // group id where the extension belongs. companyId alone is taken as raw JSON, so its type is
    // not fixed here.
    return async<Text, Text, Text, Text, Text, Text, AnyValue>(
        {"sessionToken", "userId", "extension", "groupId", "xsiBaseUrl", "expiresAt", "companyId"},
        [](AppHandle app, S token, S user, S extension, S group, S xsi, S expires, json company) {
            return quendal_oauth_complete(app, OAuthCompletion{
                                                   .session_token = std::move(token),
                                                   .user_id = std::move(user),
                                                   .extension = std::move(extension),
                                                   .group_id = std::move(group),
                                                   .xsi_base_url = std::move(xsi),
                                                   .expires_at = std::move(expires),
                                                   .company_id = std::move(company),
                                               });
        });
}

CommandRunner handle_quendal_logout()
{
    return async<>({}, [](AppHandle app) { return quendal_logout(app); });
}

CommandRunner handle_log_from_popup()
{
    // Nothing is returned to the page, unlike log_from_page, whose result is handed back.
    return sync<Text>({"message"}, [](AppHandle, S message) { log_from_popup(message); });
}

CommandRunner handle_log_from_page()
{
    return sync<Text, Text>({"page", "message"},
                            [](AppHandle, S page, S message) { return log_from_page(page, message); });
}

CommandRunner handle_send_logs_now()
{
    return async<>({}, [](AppHandle app) { return send_logs_now(app); });
}

CommandRunner handle_open_panel()
{
    // The lookup verb of the command line ends in this same open_panel, with lookup as the screen.
    return async<Text>({"screen"}, [](AppHandle app, S screen) { return open_panel(app, std::move(screen)); });
}

CommandRunner handle_open_settings_window()
{
    return async<>({}, [](AppHandle app) { return open_settings_window(app); });
}

CommandRunner handle_close_panel()
{
    return sync<>({}, [](AppHandle app) { close_panel(app); });
}

CommandRunner handle_settings_page_ready()
{
    return sync<>({}, [](AppHandle app) { settings_page_ready(app); });
}

CommandRunner handle_restart_app()
{
    // The reason is a fixed text, the same whichever page sends the command.
    return sync<>({}, [](AppHandle app) { quit_and_restart(app, "RESTART_APP from diagnostics window"); });
}

CommandRunner handle_show_popup()
{
    // callData stays text at this point; reading it is left to show_popup.
    return async<Text, Text>({"callData", "popupId"}, [](AppHandle app, S call_data, S popup_id) {
        return show_popup(app, std::move(call_data), std::move(popup_id));
    });
}

CommandRunner handle_hide_popup()
{
    // After a decline or hang-up, call_verbs.cpp calls hide_popup with the call id, so popupId
    // names the popup in the same way.
    return async<Text>({"popupId"}, [](AppHandle app, S popup_id) { return hide_popup(app, std::move(popup_id)); });
}

CommandRunner handle_get_popup_position()
{
    return sync<>({}, [](AppHandle app) { return get_popup_position(app); });
}

CommandRunner handle_save_popup_position()
{
    // Coordinates are read as double, so a fractional position reaches save_popup_position
    // unrounded.
    return sync<Number, Number>({"x", "y"}, [](AppHandle app, double x, double y) { save_popup_position(app, x, y); });
}

CommandRunner handle_dismiss_call()
{
    // When a decline or hang-up comes from outside the popup, follow_in_popup calls dismiss_call
    // first and hide_popup second; this command is the first step alone.
    return sync<Text>({"callId"}, [](AppHandle app, S call_id) { dismiss_call(app, call_id); });
}

CommandRunner handle_get_call_state()
{
    return sync<Text>({"callId"}, [](AppHandle app, S call_id) { return get_call_state(app, call_id); });
}

CommandRunner handle_standby_call_taken()
{
    return sync<Text>({"callId"}, [](AppHandle app, S call_id) { return standby_call_taken(app, call_id); });
}

CommandRunner handle_xsi_call_action()
{
    // The last four arguments are optional; the verbs in call_verbs.cpp, for instance, leave
    // transfer_from and answer_device unset. The action is the request's word, not the command
    // line's: hanging up is end, not hang-up. The optional texts share one type, so their order
    // must agree in the names and the parameters.
    return async<Text, Text, OptionalText, OptionalText, OptionalText, OptionalText>(
        {"action", "remoteNumber", "transferFrom", "answerDevice", "extTrackingId", "xsiCallId"},
        [](AppHandle app, S action, S remote, std::optional<S> transfer_from, std::optional<S> answer_device,
           std::optional<S> ext_tracking_id, std::optional<S> xsi_call_id) {
            return xsi_call_action(app, XsiActionRequest{
                                            .action = std::move(action),
                                            .remote_number = std::move(remote),
                                            .transfer_from = std::move(transfer_from),
                                            .answer_device = std::move(answer_device),
                                            .ext_tracking_id = std::move(ext_tracking_id),
                                            .xsi_call_id = std::move(xsi_call_id),
                                        });
        });
}

CommandRunner handle_dial_number()
{
    return async<Text>({"number"}, [](AppHandle app, S number) { return dial_number(app, std::move(number)); });
}

CommandRunner handle_xsi_get_devices()
{
    return async<>({}, [](AppHandle app) { return xsi_get_devices(app); });
}

CommandRunner handle_search_contacts()
{
    return async<Text>({"query"}, [](AppHandle app, S query) { return search_contacts(app, std::move(query)); });
}

CommandRunner handle_get_caller_history()
{
    return async<Text>({"number"}, [](AppHandle app, S number) { return get_caller_history(app, std::move(number)); });
}

CommandRunner handle_save_contact()
{
    // The contact arrives as a single text and is not parsed before save_contact gets it.
    return async<Text>({"payload"}, [](AppHandle app, S payload) { return save_contact(app, std::move(payload)); });
}

CommandRunner handle_get_integration_fields()
{
    return async<>({}, [](AppHandle app) { return get_integration_fields(app); });
}

CommandRunner handle_refresh_integration()
{
    // lookup_target is worked out when the command runs. The lambda returns nothing, so the page
    // gets no fields in this answer; get_pending_integration is asked separately, by call id.
    return sync<Text, Text>({"callId", "phoneNumber"}, [](AppHandle app, S call_id, S number) {
        refresh_integration(app, call_id, number, lookup_target(app));
    });
}

CommandRunner handle_get_pending_integration()
{
    // Works on the calls' lookups rather than the app handle, so app.calls has to be set by the
    // time a page sends this.
    return sync<Text>({"callId"},
                      [](AppHandle app, S call_id) { return get_pending_integration(app.calls->lookups(), call_id); });
}

CommandRunner handle_get_pending_handoff()
{
    // Reads from the same lookups() as the pending integration, again by call id.
    return sync<Text>({"callId"},
                      [](AppHandle app, S call_id) { return get_pending_handoff(app.calls->lookups(), call_id); });
}

CommandRunner handle_open_in_new_window()
{
    return sync<Text>({"url"}, [](AppHandle app, S url) { return open_in_new_window(app, url); });
}

CommandRunner handle_run_health_check()
{
    return async<>({}, [](AppHandle app) { return run_health_check(app); });
}

CommandRunner handle_probe_reachability()
{
    return async<>({}, [](AppHandle app) { return probe_reachability(app); });
}

CommandRunner handle_open_diagnostics_window()
{
    return async<>({}, [](AppHandle app) { return open_diagnostics_window(app); });
}

CommandRunner handle_close_diagnostics_window()
{
    return async<>({}, [](AppHandle app) { return close_diagnostics_window(app); });
}

CommandRunner handle_test_popup()
{
    return async<>({}, [](AppHandle app) { return test_popup(app); });
}

CommandRunner handle_test_sse_event()
{
    return async<>({}, [](AppHandle app) { return test_sse_event(app); });
}

CommandRunner handle_submit_diagnostics()
{
    // Passes on the page's payload without naming a log-shipping step; handle_send_logs_and_diag
    // is the command that adds one.
    return async<Text>({"payload"},
                       [](AppHandle app, S payload) { return submit_diagnostics(app, std::move(payload)); });
}

CommandRunner handle_send_logs_and_diag()
{
    return async<Text>({"payload"}, [](AppHandle app, S payload) {
        // ship_logs_before_bundle goes in as a function because the token it needs comes from its
        // caller, not from the page. It drops the outcome of the shipping, so a log that could not
        // be sent is not reported through it.
        return send_logs_and_diag(app, std::move(payload), ship_logs_before_bundle);
    });
}

// Waits for the stored session's load, which may ask the credential vault.
CommandRunner handle_copy_diagnostics()
{
    return async<>({}, [](AppHandle app) { return copy_diagnostics(app); });
}

CommandRunner handle_clear_cache_and_restart()
{
    // The one handler built with ending instead of sync or async; it takes the lambda alone, with
    // no list of names.
    return ending([](AppHandle app) { return clear_cache_and_restart(app); });
}

CommandRunner handle_suppress_webex_notifications()
{
    // One command works both ways: the flag is passed on, true or false, so there is no second
    // command to undo it.
    return sync<Boolean>({"enable"},
                         [](AppHandle app, bool enable) { return suppress_webex_notifications(app, enable); });
}

CommandRunner handle_check_update_now()
{
    // The page passes nothing along, so it can start the check but not steer it.
    return async<>({}, [](AppHandle app) { return check_update_now(app); });
}

}  // namespace quendal
