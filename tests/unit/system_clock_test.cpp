#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quendal
