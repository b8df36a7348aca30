/*
 * Starts the real program in a temporary home with its DevTools port open, finds the about page
 * there, and checks its text, title and picture. The port is picked before the start because it
 * goes into the program's environment, and the page's socket must be found before the client can
 * connect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "context/identity.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

// The about window of the real program, reached through the webview's DevTools endpoint: the page
// shows the product's name and reads the version through the page bridge.
TEST(AboutWindowTest, ShowsTheProductAndTheVersionReadThroughTheBridge)
{
    test::TempHome home;
    const int port = test::free_port();
    ASSERT_NE(port, 0);
    test::Program program(home.path(), {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)},
                                        {"QUENDAL_TEST_OPEN_ABOUT", "1"}});
    program.start();

    std::optional<std::string> socket;
    ASSERT_TRUE(test::wait_until(
        [&] {
            // The assignment keeps the socket from the poll that succeeded; until then the
            // optional is empty and counts as false.
            return program.running() && (socket = test::find_devtools_page(port, "quendal://localhost/about.html"));
        },
        std::chrono::seconds(60)))
        << program.output();

    test::DevtoolsPage page;
    ASSERT_TRUE(page.connect(*socket));
    // The page gets the version through the bridge, so the text is polled; a single read could
    // come too early.
    EXPECT_TRUE(test::wait_until([&] {
        const auto text = page.evaluate("document.getElementById('version').textContent");
        return text && text->toString() == "Version " + QString::fromUtf8(kVersion.data(), kVersion.size());
    })) << program.output();
    const auto body = page.evaluate("document.body.innerText");
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->toString().contains("Quendal")) << body->toString().toStdString();
    const auto title = page.evaluate("document.title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->toString(), "About Halverin Quendal");

    const QByteArray png = page.screenshot();
    ASSERT_TRUE(png.startsWith("\x89PNG")) << png.size();
    const auto shot = std::filesystem::path(QUENDAL_BINARY).parent_path() / "about-window.png";
    // The temporary stream closes when this statement ends, so the size read next is the whole
    // file's.
    std::ofstream(shot, std::ios::binary).write(png.constData(), png.size());
    EXPECT_TRUE(std::filesystem::file_size(shot) > 0);
    EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace quendal
