/*
 * Passes the popup page's dismissals and state queries to the call registry; a dismissal is
 * recorded there before the alerts are told of it.
 */
#include "calls/call_state_commands.h"

#include "calls/call_alerts.h"
#include "calls/call_records.h"
#include "core/local_log.h"

namespace quendal {

void dismiss_call(AppHandle app, const std::string& call_id)
{
    write_log("DISMISS: call_id=" + escape_control_characters(call_id));
    app.calls->dismiss(call_id, kMaxDismissedCalls);
    notify_dismissed(app, call_id);
}

std::optional<std::string> get_call_state(AppHandle app, const std::string& call_id)
{
    return app.calls->call_state(call_id);
}

}  // namespace quendal
