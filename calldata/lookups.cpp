/*
 * Both starters here have empty bodies and return without starting a task or touching a buffer.
 */
#include "calldata/lookups.h"

namespace quendal {

void spawn_integration_lookup(AppHandle, const std::string&, const std::string&, const std::string&) {}

void spawn_handoff_lookup(AppHandle, const std::string&, const std::string&, const std::string&, const std::string&) {}

}  // namespace quendal
