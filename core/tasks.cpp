#include "core/tasks.h"

#include <exception>

#include "core/local_log.h"

namespace quendal {

namespace {

QCoro::Task<> guarded(std::string name, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        write_log("TASK " + name + " failed: " + e.what());
    } catch (...) {
        write_log("TASK " + name + " failed");
    }
}

}  // namespace

void spawn_task(std::string name, QCoro::Task<> task)
{
    // The returned task is dropped at once; QCoro frees the coroutine when it finishes.
    guarded(std::move(name), std::move(task));
}

}  // namespace quendal
