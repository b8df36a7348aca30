#include <gtest/gtest.h>

#include <QCoreApplication>

// One application object for the tests that need Qt's event loop or file classes.
int main(int argc, char** argv)
{
    // Typed transfer numbers are read in the desktop's region: here North America's, whatever the
    // machine's locale, unless a test chooses a region in its settings.
    qputenv("LC_TELEPHONE", "en_US.UTF-8");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
