#pragma once

#include <string>

#include <QCoroTask>

namespace quendal {

// Starts a task that nobody awaits. It runs on the main event loop until it ends; the coroutine
// frame frees itself then.
void spawn_task(std::string name, QCoro::Task<> task);

}  // namespace quendal
