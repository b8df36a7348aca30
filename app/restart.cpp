/*
 * Ends the process through `_Exit`, which runs no destructors or exit handlers, and so flushes
 * stdio by hand first.
 */
#include "app/restart.h"

#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "app/local_log.h"

namespace quendal {

void quit_and_restart(AppHandle app, const std::string& reason)
{
    write_log("APP QUIT, " + reason);
    if (app.state)
        app.state->polling_enabled.set(false);
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace quendal
