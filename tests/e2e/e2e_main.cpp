#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/shared_service.h"

// The real program reads its service address from the environment when it starts, so these tests
// share one fake service, started before any test runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quendal::test::start_shared_service();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
