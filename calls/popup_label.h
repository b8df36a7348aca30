#pragma once

#include <string>

namespace quendal {

struct AppState;

// The label of the call's popup window: the one recorded for it (a taken standby keeps its
// "popup-pool-{n}" label), else "popup-{id}". Lookups address their updates to it.
std::string popup_label_for(const AppState& state, const std::string& call_id);

}  // namespace quendal
