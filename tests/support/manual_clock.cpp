/*
 * Runs coroutine sleeps on simulated time: a sleeper's handle is parked in a map ordered by
 * wake-up time, and advancing the clock resumes it.
 */
#include "tests/support/manual_clock.h"

namespace quendal::test {

struct ManualClock::Awaiter {
    ManualClock& clock;
    std::uint64_t wake_at;

    bool await_ready() const noexcept { return wake_at <= clock.now_ms_; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The sequence number makes sleepers due at the same millisecond wake in the order they
        // slept.
        clock.sleepers_.emplace(std::make_pair(wake_at, clock.sequence_++), handle);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration)
{
    const auto ms = duration.count() > 0 ? static_cast<std::uint64_t>(duration.count()) : 0;
    co_await Awaiter{*this, now_ms_ + ms};
}

bool ManualClock::advance_to_next()
{
    if (sleepers_.empty())
        return false;
    auto it = sleepers_.begin();
    // `set_unix_seconds` may already have passed this wake-up time; the clock must not step back.
    now_ms_ = std::max(now_ms_, it->first.first);
    auto handle = it->second;
    // Erased before resuming, since the coroutine may sleep again and change the map.
    sleepers_.erase(it);
    handle.resume();
    return true;
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    const std::uint64_t target = now_ms_ + static_cast<std::uint64_t>(duration.count());
    while (!sleepers_.empty() && sleepers_.begin()->first.first <= target)
        advance_to_next();
    now_ms_ = target;
}

}  // namespace quendal::test
