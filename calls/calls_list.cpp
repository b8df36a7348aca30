#include "calls/calls_list.h"

namespace quendal {

void popups_from_calls(AppHandle, const std::vector<nlohmann::json>&, StreamTracker&) {}

}  // namespace quendal
