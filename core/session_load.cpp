#include "core/session_load.h"

#include <utility>

#include "core/session_file.h"

namespace quendal {

struct SessionLoadGate::Waiting {
    SessionLoadGate& gate;

    bool await_ready() const noexcept { return !gate.running_; }
    void await_suspend(std::coroutine_handle<> waiter) { gate.waiting_.push_back(waiter); }
    std::optional<Session> await_resume() const { return gate.last_; }
};

QCoro::Task<std::optional<Session>> SessionLoadGate::load(std::string data_dir, platform::Vault& vault)
{
    if (running_)
        co_return co_await Waiting{*this};

    running_ = true;
    last_ = co_await load_session(std::move(data_dir), vault);
    running_ = false;
    std::optional<Session> loaded = last_;
    // A waiter may start the next load when it resumes; it finds the gate open and its own list.
    for (auto waiter : std::exchange(waiting_, {}))
        waiter.resume();
    co_return loaded;
}

}  // namespace quendal
