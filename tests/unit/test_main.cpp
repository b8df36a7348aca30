#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/shared_service.h"

// One application object for the tests that need Qt's event loop or file classes.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quendal::test::start_shared_service();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
