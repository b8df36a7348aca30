#include "calls/call_state_commands.h"

#include <algorithm>

#include "calls/call_alerts.h"

#include "core/app_state.h"
#include "core/local_log.h"

namespace quendal {

void dismiss_call(AppHandle app, const std::string& call_id)
{
    write_log("DISMISS: call_id=" + escape_control_characters(call_id));
    app.state->dismissed_calls.with([&](auto& dismissed) {
        // A call dismissed again keeps its place, so it still ages out behind newer ones.
        if (std::find(dismissed.begin(), dismissed.end(), call_id) == dismissed.end())
            dismissed.push_back(call_id);
        if (dismissed.size() > kMaxDismissedCalls)
            dismissed.erase(dismissed.begin(),
                            dismissed.begin() + static_cast<std::ptrdiff_t>(dismissed.size() - kMaxDismissedCalls));
    });
    notify_dismissed(app, call_id);
}

std::optional<std::string> get_call_state(AppHandle app, const std::string& call_id)
{
    return app.state->call_states.with([&](const auto& states) -> std::optional<std::string> {
        auto it = states.find(call_id);
        if (it == states.end())
            return std::nullopt;
        return it->second;
    });
}

}  // namespace quendal
