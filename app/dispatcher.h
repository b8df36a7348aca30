#pragma once

#include <string>
#include <vector>

#include "core/app_handle.h"
#include "platform/ipc.h"

namespace quendal {

// The one entry point of the pages' IPC commands. Finds the command by its exact name, reads its
// arguments, and runs it: a synchronous command at once on this (the main) thread, an asynchronous one
// as a task on the event loop. Replies through `reply` exactly once (at once for a synchronous command
// or an argument error, when its task ends for an asynchronous one). Returns whether the name is a
// command of the program; an unknown name is rejected with "Command {} not found".
bool dispatch_command(AppHandle app, platform::IpcRequest request, platform::IpcReply reply);

// The names of every command, in no particular order.
std::vector<std::string> command_names();

}  // namespace quendal
