/*
 * Hands each command straight to the function that does its work and returns that function's task
 * without awaiting it here.
 */
#include "calldata/xsi_commands.h"

#include "calldata/xsi_call_actions.h"
#include "calldata/xsi_devices.h"

namespace quendal {

QCoro::Task<std::expected<void, std::string>> xsi_call_action(AppHandle app, XsiActionRequest request)
{
    return run_call_action(app, std::move(request));
}

QCoro::Task<std::expected<JsonAnswer, std::string>> xsi_get_devices(AppHandle app)
{
    return query_xsi_devices(app);
}

}  // namespace quendal
