#include <algorithm>

#include <QDateTime>
#include <QTimer>

#include <QCoroTimer>

#include "platform/clock.h"

namespace quendal::platform {

std::uint64_t SystemClock::unix_seconds() const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

std::uint64_t SystemClock::unix_millis() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration)
{
    return sleep_in_pieces(duration, kLongestTimer);
}

QCoro::Task<> SystemClock::sleep_in_pieces(std::chrono::milliseconds duration, std::chrono::milliseconds piece)
{
    // Qt's default coarse timers may fire up to 5% early; a wait here (a wrap-up grace, a back-off)
    // must last at least what it asks for.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    auto remaining = std::max(duration, std::chrono::milliseconds(0));
    do {
        const auto step = std::min(remaining, piece);
        timer.start(step);
        co_await timer;
        remaining -= step;
    } while (remaining.count() > 0);
}

}  // namespace quendal::platform
