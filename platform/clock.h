#pragma once

#include <chrono>
#include <cstdint>

#include <QCoroTask>

namespace quendal::platform {

// Every "now" and every wait of the stream, the close rules, the heartbeat and the periodic loops
// goes through a clock, so that tests can run waits of half an hour in virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Whole seconds since 1970; a clock set before 1970 reads as 0.
    virtual std::uint64_t unix_seconds() const = 0;
    // Milliseconds since 1970 (0 before 1970).
    virtual std::uint64_t unix_millis() const = 0;
    // Resumes the awaiting coroutine on the main event loop after `duration`.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
};

// The system clock and Qt timers.
class SystemClock final : public Clock {
public:
    // A Qt timer counts in int milliseconds (about 24.8 days); longer waits are slept in pieces of at
    // most this much.
    static constexpr std::chrono::milliseconds kLongestTimer{std::chrono::hours(24)};

    std::uint64_t unix_seconds() const override;
    std::uint64_t unix_millis() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    // `sleep` with pieces of at most `piece`.
    static QCoro::Task<> sleep_in_pieces(std::chrono::milliseconds duration, std::chrono::milliseconds piece);
};

// An age in whole seconds: now minus a stored time, 0 when the stored time lies in the future.
inline std::uint64_t age_seconds(std::uint64_t now, std::uint64_t then)
{
    return now > then ? now - then : 0;
}

}  // namespace quendal::platform
