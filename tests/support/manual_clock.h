#pragma once

#include <coroutine>
#include <cstdint>
#include <map>

#include "platform/clock.h"

namespace quendal::test {

// A clock that stands still until the test moves it. A coroutine sleeping on it resumes when
// `advance` passes its wake-up time, in wake-up order, so half-hour waits run in microseconds.
class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(std::uint64_t start_millis = 1'700'000'000'000ull) : now_ms_(start_millis) {}

    std::uint64_t unix_seconds() const override { return now_ms_ / 1000; }
    std::uint64_t unix_millis() const override { return now_ms_; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    // Moves time forward by `duration`, resuming every sleeper whose time has come (each at its own
    // wake-up time, so a sleeper that sleeps again within the span also wakes).
    void advance(std::chrono::milliseconds duration);
    // Moves time to the next wake-up and resumes it; false when nobody sleeps.
    bool advance_to_next();
    void set_unix_seconds(std::uint64_t seconds) { now_ms_ = seconds * 1000; }

    std::size_t sleepers() const { return sleepers_.size(); }

private:
    struct Awaiter;
    std::uint64_t now_ms_;
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<std::uint64_t, std::uint64_t>, std::coroutine_handle<>> sleepers_;
};

}  // namespace quendal::test
