#pragma once

#include "app/app_handle.h"
#include "platform/ipc.h"

namespace quendal {

// The one entry point of the pages' IPC commands. Replies through `reply` exactly once (at once for
// a synchronous command, when its task ends for an asynchronous one). Returns whether the name is a
// command of the program.
bool dispatch_command(AppHandle app, platform::IpcRequest request, platform::IpcReply reply);

}  // namespace quendal
