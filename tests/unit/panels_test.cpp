/*
 * Opens the program's panels against a fake service, vault, clock and shell, and checks which page
 * each window gets, where it stands and what is logged. Every request first needs the stored
 * session, and without one the sign-in window appears instead. For settings, a signed-in program
 * asks the service for a portal address and falls back to settings.html when it gets no usable
 * one, or when the opened portal page does not report itself in time. The window retries and that
 * watch sleep on the fake clock, so a test must advance it to see them act.
 */
#include <gtest/gtest.h>

#include <QCoroTask>

#include "app/dispatcher.h"
#include "app/panels.h"
#include "context/build_settings.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/session_file.h"
#include "core/session_vault.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_vault.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using platform::IpcResult;
using test::Reply;
using test::wait_until;

const std::string kDoorPath = "/v1/quendal/settings-door";

std::string portal_host()
{
    return build_settings().settings_portal_host;
}

// The session is needed in three places: sign_in puts it in the state, save_session writes that
// state to disk and the vault holds the password. The sign-in has to come first because
// save_session reads the session it sets. An empty token still counts as signed in but keeps
// settings from asking the service, which tests use when the portal does not matter.
struct PanelFixture : test::AppFixture {
    explicit PanelFixture(bool signed_in = true, const std::string& token = "tok") : test::AppFixture(false)
    {
        app.vault = &vault;
        if (signed_in) {
            sign_in(token);
            save_session(data_dir.path(), *state->session.get());
            (void)QCoro::waitFor(vault_set_password(vault, "user@example.com", "secret"));
        }
        // Without this, moves made through the fake shell would not be written to the position
        // file.
        watch_panel_moves(app);
    }

    std::expected<void, std::string> show(const std::string& screen) { return QCoro::waitFor(show_panel(app, screen)); }
    std::string log() const { return test::read_file(log_path()); }
    std::string saved_place() const { return test::read_file(panel_position_path(data_dir.path())); }
    platform::LogicalPosition at(const std::string& label) const { return shell.windows.at(label).position; }
    std::string page(const std::string& label) const { return shell.windows.at(label).spec.page; }

    test::FakeVault vault;
};

void expect_at(const platform::LogicalPosition& p, double x, double y)
{
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
}

// ---- the settings door's answer ----

struct DoorCase {
    std::string name;
    std::string body;
    // True when the body parses as JSON of any type, so 42 counts and "<html>" does not.
    bool json;
    bool named;
    std::string address;  // "" for none
};

class SettingsDoorAnswerTest : public testing::TestWithParam<DoorCase> {};

TEST_P(SettingsDoorAnswerTest, TakesOnlyAnHttpsAddressOnThePortalHost)
{
    const auto& c = GetParam();
    const auto door = read_settings_door_answer(c.body, "portal.example.com");
    EXPECT_EQ(door.json, c.json);
    EXPECT_EQ(door.named, c.named);
    EXPECT_EQ(door.address.value_or(""), c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsDoorAnswerTest,
    testing::Values(
        DoorCase{"InData", R"({"data":{"url":"https://portal.example.com/s?t=1"}})", true, true,
                 "https://portal.example.com/s?t=1"},
        DoorCase{"TopLevel", R"({"url":"https://portal.example.com/"})", true, true, "https://portal.example.com/"},
        DoorCase{"EmptyDataHidesTopLevel", R"({"data":{},"url":"https://portal.example.com/"})", true, false, ""},
        DoorCase{"DataNotAnObject", R"({"data":"https://portal.example.com/"})", true, false, ""},
        DoorCase{"PlainHttp", R"({"url":"http://portal.example.com/"})", true, false, ""},
        DoorCase{"SchemeInCapitals", R"({"url":"HTTPS://portal.example.com/"})", true, false, ""},
        DoorCase{"UrlNotText", R"({"data":{"url":5}})", true, false, ""},
        DoorCase{"JsonText", R"("https://portal.example.com/")", true, false, ""},
        DoorCase{"JsonNumber", "42", true, false, ""},
        DoorCase{"JsonArray", R"(["https://portal.example.com/"])", true, false, ""},
        DoorCase{"NotJson", "<html>", false, false, ""},
        DoorCase{"OtherHost", R"({"url":"https://evil.example.net/portal"})", true, true, ""},
        DoorCase{"HostAsPrefix", R"({"url":"https://portal.example.com.evil.net/"})", true, true, ""},
        DoorCase{"SubdomainOfHost", R"({"url":"https://x.portal.example.com/"})", true, true, ""},
        DoorCase{"UserPart", R"({"url":"https://someone@portal.example.com/"})", true, true, ""},
        DoorCase{"OtherPort", R"({"url":"https://portal.example.com:8443/"})", true, true, ""},
        DoorCase{"NoHost", R"({"url":"https://"})", true, true, ""}),
    [](const auto& info) { return info.param.name; });

// ---- the settings sequence against the service ----

struct SequenceCase {
    std::string name;
    Reply reply;
    // When true, the test writes the reply body itself, because the portal host comes from the
    // build settings; the body given in the case is then replaced.
    bool portal;
    std::string log_line;  // "" when no door line is expected
};

class SettingsSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(SettingsSequenceTest, OpensThePortalOrTheBuiltInScreen)
{
    const auto& c = GetParam();
    PanelFixture f;
    auto& service = f.service;
    Reply reply = c.reply;
    if (c.portal)
        reply.body = QByteArray::fromStdString(R"({"data":{"url":"https://)" + portal_host() + R"(/quendal"}})");
    service.on("GET", QByteArray::fromStdString(kDoorPath), reply);

    ASSERT_TRUE(f.show("settings"));
    ASSERT_TRUE(f.shell.has_window("settings"));
    const auto requests = service.requests_to(QByteArray::fromStdString(kDoorPath));
    // The network stack may try a dropped connection once more.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("authorization"), "Bearer tok");
    // The portal page is opened at the address the service named, path included, while each
    // failure leads to the page shipped with the program.
    EXPECT_EQ(f.page("settings"), c.portal ? "https://" + portal_host() + "/quendal" : "settings.html");
    EXPECT_EQ(f.shell.windows.at("settings").spec.decorations, false);
    EXPECT_TRUE(f.log().contains(c.portal ? "PANEL: settings opened (the portal page)"
                                          : "PANEL: settings opened (the built-in screen)"));
    // An empty log_line also demands that no door line was written at all, so it is a check of its
    // own and not a skipped one.
    if (!c.log_line.empty())
        EXPECT_TRUE(f.log().contains(c.log_line)) << f.log();
    else
        EXPECT_FALSE(f.log().contains("PANEL: settings door")) << f.log();
    // Only a portal page is watched.
    EXPECT_EQ(f.clock.sleepers(), c.portal ? 1u : 0u);
}

Reply dropped()
{
    Reply r;
    r.drop = true;
    return r;
}

// The expected text for the dropped connection stops at the parenthesis, because what follows is
// the reason and is not fixed here. A 200 answer that is not JSON falls back without a door line.
INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsSequenceTest,
    testing::Values(SequenceCase{"Portal", Reply::json(200, ""), true, ""},
                    SequenceCase{"ServerError", Reply::json(500, "{}"), false,
                                 "PANEL: settings door answered HTTP 500, using the built-in screen"},
                    SequenceCase{"Unreachable", dropped(), false, "PANEL: settings door unreachable ("},
                    SequenceCase{"NotJson", Reply::json(200, "<html>"), false, ""},
                    SequenceCase{"NoAddress", Reply::json(200, R"({"data":{}})"), false,
                                 "PANEL: settings door answered no address, using the built-in screen"},
                    SequenceCase{"OffPortalHost", Reply::json(200, R"({"url":"https://evil.example.net/"})"), false,
                                 "PANEL: settings door named a page off the portal host, using the built-in screen"}),
    [](const auto& info) { return info.param.name; });

TEST(PanelsTest, AnEmptyTokenSkipsTheDoor)
{
    // The session is valid but its token is empty, so the built-in screen opens without a request
    // to the service.
    PanelFixture f(true, "");
    ASSERT_TRUE(f.show("settings"));
    EXPECT_TRUE(f.service.requests_to(QByteArray::fromStdString(kDoorPath)).empty());
    EXPECT_EQ(f.page("settings"), "settings.html");
    EXPECT_FALSE(f.log().contains("PANEL: settings door"));
}

// ---- the portal page's watch ----

struct PortalFixture : PanelFixture {
    // Ends with the portal page open and its watch still sleeping on the fake clock, ready for a
    // test to report the page, hide it or let the time run out. The checks are EXPECT because a
    // fatal ASSERT returns from the function, which a constructor does not allow.
    PortalFixture()
    {
        service.on("GET", QByteArray::fromStdString(kDoorPath),
                   Reply::json(200, QByteArray::fromStdString(R"({"url":"https://)" + portal_host() + R"(/p"})")));
        EXPECT_TRUE(show("settings"));
        EXPECT_TRUE(page("settings").starts_with("https://"));
    }
};

TEST(PanelsTest, APortalPageThatNeverReportsIsReplacedInPlace)
{
    PortalFixture f;
    // Moved away from the default corner, so that the later check can tell a kept place from a
    // freshly computed one.
    f.shell.user_moves("settings", {640, 210});
    f.clock.advance(8s);
    // The replacement goes on after advance returns, so the test waits for it. The window may be
    // missing between the close and the rebuild, hence has_window before the page is read.
    ASSERT_TRUE(wait_until([&] { return f.shell.has_window("settings") && f.page("settings") == "settings.html"; }));
    expect_at(f.at("settings"), 640, 210);
    EXPECT_TRUE(
        f.log().contains("PANEL: the settings page did not report itself up, falling back to the built-in screen"));
}

TEST(PanelsTest, APortalPageThatReportsStays)
{
    PortalFixture f;
    // The report arrives before the 8 seconds pass; the watch then finds the flag set and leaves
    // the page open.
    settings_page_ready(f.app);
    EXPECT_TRUE(f.state->settings_page_reported.load());
    EXPECT_TRUE(f.log().contains("PANEL: the settings page reported itself up"));
    f.clock.advance(8s);
    EXPECT_TRUE(f.page("settings").starts_with("https://"));
}

TEST(PanelsTest, AHiddenPortalPageIsLeftAlone)
{
    PortalFixture f;
    // Opening lookup hides the settings window without closing it. The watch must then do nothing,
    // as a rebuilt settings window would come up over the panel the user chose.
    ASSERT_TRUE(f.show("lookup"));
    f.clock.advance(8s);
    ASSERT_TRUE(f.shell.has_window("settings"));
    EXPECT_TRUE(f.page("settings").starts_with("https://"));
    EXPECT_FALSE(f.log().contains("falling back"));
}

TEST(PanelsTest, TheSettingsWindowIsRetriedThenReportsTheLastError)
{
    PanelFixture f(true, "");
    f.shell.fail_create.insert("settings");
    // The task is kept and not waited for: it sleeps between tries on the fake clock, and waiting
    // here would block before the loop below could wake it.
    auto task = show_panel(f.app, "settings");
    int waits = 0;
    while (f.clock.advance_to_next())
        ++waits;
    const auto result = QCoro::waitFor(std::move(task));
    // Twelve waits for twelve tries: a wait goes with each try, and not just between them, which
    // would make eleven.
    EXPECT_EQ(waits, 12);
    ASSERT_FALSE(result);
    // The shell's own message is kept behind a prefix, so the caller sees both what failed and
    // why.
    EXPECT_EQ(result.error(), "settings window could not be built: failed to create window settings");
    EXPECT_EQ(std::ranges::count(f.shell.operations, std::string("create settings")), 12);
}

// ---- the shared place ----

TEST(PanelsTest, ThePanelsHandTheirPlaceOverAndSaveIt)
{
    PanelFixture f;
    // A failing door gives the built-in screen, which keeps the portal watch out of this test.
    f.service.on("GET", QByteArray::fromStdString(kDoorPath), Reply::json(500, "{}"));
    ASSERT_TRUE(f.show("settings"));
    f.shell.user_moves("settings", {500, 300});
    // The place is saved on the move itself, not when the panel closes. Numbers are written as
    // fractions, hence 500.0.
    EXPECT_EQ(f.saved_place(), R"({"x":500.0,"y":300.0})");

    ASSERT_TRUE(f.show("lookup"));
    // The previous panel is hidden, not closed, and its last place goes to the next one.
    EXPECT_FALSE(f.shell.windows.at("settings").visible);
    ASSERT_TRUE(f.shell.has_window("search"));
    expect_at(f.at("search"), 500, 300);
    EXPECT_EQ(f.page("search"), "search.html");
    EXPECT_TRUE(f.log().contains("PANEL: lookup opened"));

    f.shell.user_moves("search", {120, 80});
    EXPECT_EQ(f.saved_place(), R"({"x":120.0,"y":80.0})");
    ASSERT_TRUE(f.show("settings"));
    EXPECT_FALSE(f.shell.windows.at("search").visible);
    expect_at(f.at("settings"), 120, 80);

    // The lookup panel is reused, moved to where the settings panel stood.
    f.shell.user_moves("settings", {10, 20});
    ASSERT_TRUE(f.show("lookup"));
    // Still one creation after lookup was shown twice, so the second show moved the hidden window
    // instead of building another.
    EXPECT_EQ(std::ranges::count(f.shell.operations, std::string("create search")), 1);
    expect_at(f.at("search"), 10, 20);
    EXPECT_TRUE(f.shell.windows.at("search").visible);
}

struct PlaceCase {
    std::string name;
    // No value means that no file is written, which differs from a file that cannot be read.
    std::optional<std::string> file;
    double x, y;
};

// A saved place counts only as a whole: with "x" as text or null, the good y of 200 is dropped too
// and the window takes the corner at 584. A negative coordinate is accepted as it stands, as y =
// -20 shows.
class PanelPlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PanelPlaceTest, ReadsTheSavedPlaceOrTakesTheCorner)
{
    PanelFixture f;
    if (GetParam().file)
        test::write_file(panel_position_path(f.data_dir.path()), *GetParam().file);
    ASSERT_TRUE(f.show("lookup"));
    expect_at(f.at("search"), GetParam().x, GetParam().y);
}

// The corner of a 440-high window on the recording shell's 1920 x 1080 monitor.
INSTANTIATE_TEST_SUITE_P(Files, PanelPlaceTest,
                         testing::Values(PlaceCase{"NoFile", std::nullopt, 1562, 584},
                                         PlaceCase{"Integers", R"({"x":300,"y":200})", 300, 200},
                                         PlaceCase{"Fractions", R"({"x":1.5,"y":-20.0})", 1.5, -20},
                                         PlaceCase{"TextDigits", R"({"x":"300","y":200})", 1562, 584},
                                         PlaceCase{"NullField", R"({"x":null,"y":200})", 1562, 584},
                                         PlaceCase{"NotJson", "x=1", 1562, 584},
                                         PlaceCase{"Array", "[1,2]", 1562, 584}),
                         [](const auto& info) { return info.param.name; });

// ---- the rest of the screens ----

TEST(PanelsTest, WithoutAStoredSessionEveryScreenShowsTheSignInWindow)
{
    // Even "nonsense" leads to the sign-in window, so the session is checked before the name of
    // the screen. Each round has a new fixture, since a login window left from the last one would
    // hide a failure.
    for (const char* screen : {"lookup", "settings", "health", "nonsense"}) {
        PanelFixture f(false);
        ASSERT_TRUE(f.show(screen)) << screen;
        EXPECT_TRUE(f.shell.has_window("login")) << screen;
        EXPECT_EQ(f.shell.window_labels().size(), 1u) << screen;
    }
}

TEST(PanelsTest, AnUnknownScreenFails)
{
    PanelFixture f;
    const auto shown = f.show("nonsense");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "unknown panel screen: nonsense");
}

// The lookup panel passes on the shell's message as it is, without the prefix that the settings
// window adds.
TEST(PanelsTest, AFailedLookupPanelReportsTheShellsError)
{
    PanelFixture f;
    f.shell.fail_create.insert("search");
    const auto shown = f.show("lookup");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "failed to create window search");
}

TEST(PanelsTest, ClosePanelClosesBoth)
{
    PanelFixture f(true, "");
    ASSERT_TRUE(f.show("settings"));
    ASSERT_TRUE(f.show("lookup"));
    // Settings is hidden at this point because lookup was opened after it, so closing has to reach
    // hidden panels as well.
    close_panel(f.app);
    EXPECT_TRUE(f.shell.window_labels().empty());
    close_panel(f.app);  // nothing left: no error
}

TEST(PanelsTest, TheCommandsOpenTheirScreens)
{
    PanelFixture f(true, "");
    EXPECT_TRUE(QCoro::waitFor(open_settings_window(f.app)));
    EXPECT_EQ(f.page("settings"), "settings.html");
    EXPECT_TRUE(QCoro::waitFor(open_panel(f.app, "lookup")));
    EXPECT_TRUE(f.shell.has_window("search"));
}

// A page cannot drive the program into the vault again and again: while one load of the stored
// session waits for the vault, every further request shares it.
TEST(PanelsTest, RequestsWhileTheSessionLoadsShareOneLoad)
{
    PanelFixture f;
    // Setting up the fixture already used the vault, and those calls would spoil the counts below.
    f.vault.calls.clear();
    f.vault.hold_answers = true;
    // Long enough that the held load does not run into its time limit before release is called.
    f.vault.time_limit = 30s;

    std::vector<QCoro::Task<std::expected<void, std::string>>> requests;
    // Each task runs at once up to its first real wait, so after the loop all five requests are
    // waiting on the held vault answer.
    for (int i = 0; i < 5; ++i)
        requests.push_back(show_panel(f.app, "lookup"));
    EXPECT_TRUE(f.state->session_load.running());
    EXPECT_EQ(f.vault.calls, std::vector<std::string>{"get user@example.com"});

    f.vault.release();
    for (auto& request : requests)
        EXPECT_TRUE(QCoro::waitFor(request));
    EXPECT_EQ(f.vault.calls, std::vector<std::string>{"get user@example.com"});
    // Five requests resumed together must still end in a single lookup window.
    EXPECT_EQ(std::ranges::count(f.shell.operations, std::string("create search")), 1);
    EXPECT_FALSE(f.shell.has_window("login"));

    // Once it has ended, the next request loads afresh.
    ASSERT_TRUE(f.show("lookup"));
    EXPECT_EQ(f.vault.calls.size(), 2u);
}

TEST(PanelsTest, ASharedLoadThatGetsNoAnswerShowsTheSignInWindowAndKeepsTheFile)
{
    PanelFixture f;
    const std::string stored = test::read_file(session_path(f.data_dir.path()));
    f.vault.hold_answers = true;
    // The answers are never released here, so this short limit is what ends the load that both
    // requests share.
    f.vault.time_limit = 50ms;

    auto first = show_panel(f.app, "lookup");
    auto second = show_panel(f.app, "settings");
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_TRUE(QCoro::waitFor(second));

    EXPECT_TRUE(f.shell.has_window("login"));
    EXPECT_FALSE(f.shell.has_window("search"));
    EXPECT_FALSE(f.shell.has_window("settings"));
    // A missing answer does not prove that the password is gone. Deleting the file would sign the
    // user out over a slow vault, so it has to stay as it was, byte for byte.
    EXPECT_EQ(test::read_file(session_path(f.data_dir.path())), stored);
    EXPECT_TRUE(f.log().contains("keeping the stored session: the secret store did not answer within 50 ms"));
}

// Asks for a screen as a page in window `caller` does and waits for the answer.
IpcResult ask_from(PanelFixture& f, const std::string& caller, const std::string& command, nlohmann::json args)
{
    // The reply is shared with the callback because the wait below can give up first; a late
    // answer then still writes to live memory and not to a local that is gone.
    auto reply = std::make_shared<std::optional<IpcResult>>();
    platform::IpcRequest request{
        .command = command, .args = std::move(args), .window_label = caller, .page_origin = ""};
    dispatch_command(f.app, std::move(request), [reply](IpcResult result) { *reply = std::move(result); });
    EXPECT_TRUE(wait_until([&] { return reply->has_value(); }, 30s)) << command;
    // A timeout becomes an error result, so callers that check for success fail instead of reading
    // an empty optional.
    return reply->value_or(std::unexpected(std::string("no reply")));
}

// A settings page that asks for the settings screen on every load would rebuild its own window
// without end; its window is brought forward instead. Other windows still get a fresh settings page.
TEST(PanelsTest, TheSettingsPageAskingForItselfKeepsItsWindow)
{
    PanelFixture f(true, "");
    ASSERT_TRUE(f.show("settings"));
    (void)f.shell.hide("settings");

    // Both commands that can open settings are tried, three times over, since the loop being
    // prevented would come from repeated requests.
    for (int i = 0; i < 3; ++i) {
        // Success without a value is answered with JSON null.
        EXPECT_EQ(ask_from(f, "settings", "open_panel", {{"screen", "settings"}}), IpcResult(nlohmann::json()));
        EXPECT_EQ(ask_from(f, "settings", "open_settings_window", nlohmann::json::object()),
                  IpcResult(nlohmann::json()));
    }
    EXPECT_EQ(std::ranges::count(f.shell.operations, std::string("create settings")), 1);
    EXPECT_EQ(std::ranges::count(f.shell.operations, std::string("close settings")), 0);
    // The window was hidden before the loop, so being visible and focused shows that the requests
    // did act on it and were not merely ignored.
    EXPECT_TRUE(f.shell.windows.at("settings").visible);
    EXPECT_TRUE(f.shell.windows.at("settings").focused);

    // The settings page may still switch to the lookup panel, and another window reopens settings.
    EXPECT_TRUE(ask_from(f, "settings", "open_panel", {{"screen", "lookup"}}));
    EXPECT_TRUE(f.shell.has_window("search"));
    EXPECT_TRUE(ask_from(f, "search", "open_panel", {{"screen", "settings"}}));
    // The count goes from 1 to 2: the request now comes from the search window, so the settings
    // window is built anew.
    EXPECT_EQ(std::ranges::count(f.shell.operations, std::string("create settings")), 2);
}

}  // namespace
}  // namespace quendal
