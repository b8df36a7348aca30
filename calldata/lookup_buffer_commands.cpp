/*
 * The refresh here does nothing, and both reads return empty text, the header's answer for none.
 */
#include "calldata/lookup_buffer_commands.h"

namespace quendal {

void refresh_integration(AppHandle, const std::string&, const std::string&) {}

std::string get_pending_integration(AppHandle, const std::string&)
{
    return {};
}

std::string get_pending_handoff(AppHandle, const std::string&)
{
    return {};
}

}  // namespace quendal
