/*
 * Runs the reachability probe with the application context's settings and hands back what it
 * answers.
 */
#include "maintenance/reachability.h"

#include "context/application_context.h"
#include "core/reachability_probe.h"

namespace quendal {

QCoro::Task<std::expected<std::string, std::string>> probe_reachability(AppHandle app)
{
    co_return co_await run_reachability_probe(app.context->settings);
}

}  // namespace quendal
