#include "calls/lifecycle.h"

namespace quendal {

void handle_lifecycle_frame(AppHandle, const nlohmann::json&, StreamTracker&, const std::string&) {}

}  // namespace quendal
