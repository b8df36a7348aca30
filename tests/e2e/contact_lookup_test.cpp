#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QJsonObject>
#include <QProcess>

#include "tests/fake_service/call_frames.h"
#include "tests/support/call_road_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/popup_view.h"
#include "tests/support/window_manager.h"

namespace quendal {
namespace {

using test::CallRoadProgram;

namespace fs = std::filesystem;

constexpr char kLookupPage[] = "quendal://localhost/search.html";
// A CRM address with a query of several parameters: it must reach the handler whole, as one argument.
constexpr char kCrmLink[] = "https://crm.example.test/contact/7?tab=notes&view=full";

// The desktop's default browser replaced by a recording stand-in, in the program's own temporary
// home: XDG_CONFIG_HOME's mimeapps.list names a desktop file in XDG_DATA_HOME's applications folder
// as the handler of http (and so https) addresses, and that file starts a script that writes each
// run's arguments, one per line, after a "RUN" line.
class RecordingBrowser {
public:
    explicit RecordingBrowser(CallRoadProgram& road)
        : config_home_(road.home().path() + "/.config"),
          data_home_(road.home().path() + "/.local/share"),
          script_(road.home().path() + "/record-browser"),
          record_(road.home().path() + "/browser-runs.txt")
    {
        fs::create_directories(config_home_);
        fs::create_directories(data_home_ + "/applications");
        std::ofstream(script_) << "#!/bin/sh\n"
                               << "{ echo RUN; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" << record_
                               << "'\n";
        ::chmod(script_.c_str(), 0755);
        std::ofstream(data_home_ + "/applications/quendal-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << script_ << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::ofstream(config_home_ + "/mimeapps.list") << "[Default Applications]\n"
                                                       << "x-scheme-handler/http=quendal-test-browser.desktop\n"
                                                       << "x-scheme-handler/https=quendal-test-browser.desktop\n";
        road.program().set_env("XDG_CONFIG_HOME", config_home_);
        road.program().set_env("XDG_DATA_HOME", data_home_);
        // No desktop environment: the desktop's opener goes by the mimeapps.list associations.
        road.program().set_env("XDG_CURRENT_DESKTOP", "");
    }

    const std::string& script() const { return script_; }

    // The arguments of every run so far.
    std::vector<std::vector<std::string>> runs() const
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            if (line == "RUN")
                out.emplace_back();
            else if (!out.empty())
                out.back().push_back(line);
        }
        return out;
    }

    // Waits for the first run and returns its arguments.
    std::optional<std::vector<std::string>> wait_for_run(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::optional<std::vector<std::string>> first;
        test::wait_until(
            [&] {
                const auto all = runs();
                // A run is whole once the script ended; the address is its last line.
                if (!all.empty() && !all.front().empty() && all.front().back().starts_with("https://"))
                    first = all.front();
                return first.has_value();
            },
            limit);
        return first;
    }

private:
    std::string config_home_;
    std::string data_home_;
    std::string script_;
    std::string record_;
};

QByteArray search_answer()
{
    return QByteArray(R"({"contacts":[{"id":"crm-7","fields":[)"
                      R"({"name":"Contact","value":"Ada King"},{"name":"Company","value":"Analytical Engines Ltd"},)"
                      R"({"name":"Phone","value":"+15551234567","is_phone":true}],)"
                      R"("links":[{"name":"CRM","initials":"CR","url":")") +
           kCrmLink + R"("}]}]})";
}

// The tray's lookup entry opens the panel with the real page: the search box has the focus, a query
// typed with real key events under a window manager reaches the service's search with the session's token and the
// contact's card appears; its link goes to the desktop's handler with the address alone (the lookup page never asks for
// a new browser window); the page's own close button closes the panel.
TEST(ContactLookupTest, ASearchShowsTheServiceContactsAndALinkGoesToTheDesktopHandlerAlone)
{
    CallRoadProgram road("e2e-lookup", {.settings = {{"link_open_mode", "window"}},
                                        .extra_env = {{"QUENDAL_TEST_TRAY_ENTRY", "search"}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    RecordingBrowser browser(road);
    test::WindowManager window_manager;
    std::vector<test::RecordedRequest> searches;
    road.service().on("GET", "/v1/quendal/search", [&](const test::RecordedRequest& request) {
        searches.push_back(request);
        return test::Reply::json(200, search_answer());
    });
    ASSERT_TRUE(road.start()) << road.diagnostics();

    const auto target = test::wait_for_devtools_page(
        road.devtools_port(), [](const test::DevtoolsTarget& page) { return page.url == kLookupPage; });
    ASSERT_TRUE(target) << road.diagnostics();
    test::DevtoolsPage page;
    ASSERT_TRUE(page.connect(target->socket));
    ASSERT_TRUE(
        page.wait_for("document.readyState === 'complete' && document.activeElement && "
                      "document.activeElement.id === 'searchInput'"))
        << road.diagnostics();
    EXPECT_EQ(page.evaluate("document.title")->toString(), "Quendal");
    EXPECT_EQ(page.evaluate("window.quendal.window.label")->toString(), "search");

    std::optional<std::string> panel;
    ASSERT_TRUE(test::wait_until([&] {
        return (panel = test::shown_window_of(road.program().pid(), "350x440")).has_value();
    })) << "no shown 350x440 lookup window";
    ASSERT_TRUE(test::type_into_window(*panel, "Ada King")) << "xdotool failed";
    EXPECT_TRUE(page.wait_for("document.hasFocus()")) << "the activated panel's page has no focus";
    ASSERT_TRUE(page.wait_for("document.querySelectorAll('.card').length === 1")) << road.diagnostics();
    EXPECT_EQ(page.evaluate("document.querySelector('.card-name').textContent")->toString(), "Ada King");
    EXPECT_EQ(page.evaluate("document.querySelector('.card-company').textContent")->toString(),
              "Analytical Engines Ltd");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query, "q=Ada%20King");
    EXPECT_EQ(searches[0].header("authorization"), "Bearer " + QByteArray::fromStdString(road.home().token()));
    EXPECT_TRUE(road.wait_for_log_line("SEARCH: query=Ada King")) << road.diagnostics();
    EXPECT_TRUE(page.save_screenshot(test::e2e_screenshot_path("lookup-search")));

    ASSERT_TRUE(page.click(".card .link-btn"));
    const auto run = browser.wait_for_run();
    ASSERT_TRUE(run) << road.diagnostics();
    EXPECT_EQ(*run, std::vector<std::string>{kCrmLink});
    EXPECT_TRUE(road.log_lines("OPEN_NEW_WINDOW").empty()) << "the lookup page never asks for a new window";

    // The window goes away with the click, so the click's own answer may never come.
    (void)page.click("#closeBtn");
    EXPECT_TRUE(test::wait_until([&] {
        const auto pages = test::devtools_pages(road.devtools_port());
        return std::none_of(pages.begin(), pages.end(),
                            [](const test::DevtoolsTarget& p) { return p.url == kLookupPage; });
    })) << "the lookup panel did not close\n"
        << road.diagnostics();
    EXPECT_TRUE(road.program().running());
}

// In the new-window mode a popup's contact link starts the desktop's default browser itself with its
// new-window switch and the address, each one argument.
TEST(ContactLookupTest, APopupLinkInTheNewWindowModeStartsTheDefaultBrowserWithItsSwitch)
{
    CallRoadProgram road("e2e-popup-link", {.settings = {{"link_open_mode", "window"}, {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    RecordingBrowser browser(road);
    road.service().on("GET", "/v1/quendal/integration",
                      [&](const test::RecordedRequest&) { return test::Reply::json(200, search_answer()); });
    ASSERT_TRUE(road.start()) << road.diagnostics();

    const test::FakeCall call{.popup_id = 4701,
                              .conversation_id = "conv-4701",
                              .remote_name = "Ada Lovelace",
                              .remote_number = "+15551234567",
                              .primary_call_id = "callhalf-4701:0"};
    road.service().send_text(test::lifecycle_frame("open", call));
    auto popup = test::PopupView::open(road, "4701");
    ASSERT_TRUE(popup) << road.diagnostics();
    ASSERT_TRUE(popup->wait_for("document.querySelector('#linksSection .link-tile') !== null")) << road.diagnostics();
    ASSERT_TRUE(popup->wait_for("import('/popup_store.js').then((m) => m.state.settings.linkOpenMode === 'window')"));

    ASSERT_TRUE(popup->click("#linksSection .link-tile"));
    const auto run = browser.wait_for_run();
    ASSERT_TRUE(run) << road.diagnostics();
    EXPECT_EQ(*run, (std::vector<std::string>{"--new-window", kCrmLink}));
    EXPECT_TRUE(road.wait_for_log_line("OPEN_NEW_WINDOW: exe=" + browser.script() + " flag=--new-window"))
        << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: LINK_CLICK: opened in new window")) << road.diagnostics();
    EXPECT_EQ(browser.runs().size(), 1u) << "one click starts one browser";
}

}  // namespace
}  // namespace quendal
