#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include "platform/clock.h"

namespace quendal {
namespace {

// The program's waits (wrap-up grace, back-offs, periodic tasks) last at least what they ask for:
// a wrap-up of five seconds never closes the popup a quarter of a second early.
TEST(SystemClockTest, ASleepNeverEndsEarly)
{
    platform::SystemClock clock;
    for (const auto wanted : {std::chrono::milliseconds(180), std::chrono::milliseconds(333),
                              std::chrono::milliseconds(500), std::chrono::milliseconds(777)}) {
        QElapsedTimer elapsed;
        elapsed.start();
        QCoro::waitFor(clock.sleep(wanted));
        EXPECT_GE(elapsed.elapsed(), wanted.count()) << "a sleep of " << wanted.count() << " ms";
    }
}

QCoro::Task<> sleep_then_mark(platform::Clock& clock, std::chrono::milliseconds duration, bool& ended)
{
    co_await clock.sleep(duration);
    ended = true;
}

// A wait longer than a Qt timer can count (about 24.8 days) is slept in pieces: it neither ends at
// once nor never.
TEST(SystemClockTest, AWaitBeyondATimersRangeNeitherEndsAtOnceNorNever)
{
    platform::SystemClock clock;
    bool ended = false;
    auto month = sleep_then_mark(clock, std::chrono::days(30), ended);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ended) << "a 30-day wait ended after " << elapsed.elapsed() << " ms";

    elapsed.restart();
    QCoro::waitFor(
        platform::SystemClock::sleep_in_pieces(std::chrono::milliseconds(250), std::chrono::milliseconds(40)));
    EXPECT_GE(elapsed.elapsed(), 250);
}

}  // namespace
}  // namespace quendal
