#include "calls/call_state_commands.h"

namespace quendal {

void dismiss_call(AppHandle, const std::string&) {}

std::optional<std::string> get_call_state(AppHandle, const std::string&)
{
    return std::nullopt;
}

}  // namespace quendal
