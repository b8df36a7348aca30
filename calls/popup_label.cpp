#include "calls/popup_label.h"

#include "core/app_state.h"

namespace quendal {

std::string popup_label_for(const AppState& state, const std::string& call_id)
{
    return state.popup_labels.with([&](const auto& labels) {
        auto it = labels.find(call_id);
        return it == labels.end() ? "popup-" + call_id : it->second;
    });
}

}  // namespace quendal
