#include <gtest/gtest.h>

#include "platform/qt/qt_messages.h"

namespace quendal::platform {
namespace {

// One row: a message's category and whether it is a warning or worse; whether the terminal gets it.
struct MessageCase {
    const char* category;
    bool warning_or_worse;
    bool for_terminal;
};

TEST(QtMessagesTest, TheTerminalGetsWarningsAndErrorsButNotThePagesConsoleNorTheEnginesReport)
{
    const std::vector<MessageCase> rows{
        {"default", true, true},
        {"qt.qpa.xcb", true, true},
        {"qt.webenginecontext", false, false},
        {"qt.webenginecontext", true, false},
        {"js", true, false},
        {"js", false, false},
        {"default", false, false},
        {"qt.qpa.wayland", false, false},
    };
    for (const MessageCase& row : rows)
        EXPECT_EQ(qt_message_for_terminal(row.category, row.warning_or_worse), row.for_terminal)
            << row.category << " " << row.warning_or_worse;
}

}  // namespace
}  // namespace quendal::platform
