#include "calls/popup_windows.h"

namespace quendal {

std::expected<void, std::string> spawn_standby_popup(AppHandle)
{
    return {};
}

}  // namespace quendal

#include "app/app_state.h"

namespace quendal {

std::string popup_label_for(const AppState& state, const std::string& call_id)
{
    return state.popup_labels.with([&](const auto& labels) {
        auto it = labels.find(call_id);
        return it == labels.end() ? "popup-" + call_id : it->second;
    });
}

}  // namespace quendal
