#include <gtest/gtest.h>

#include <QCoreApplication>

// One application object for the tests that need Qt's event loop or file classes.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
