#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"
#include "tests/support/program.h"
#include "tests/support/service_answers.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::CallRoadProgram;

test::FakeCall call_with(std::int64_t id, const QByteArray& state = "ringing")
{
    const QByteArray n = QByteArray::number(static_cast<qint64>(id));
    return test::FakeCall{.popup_id = id,
                          .conversation_id = "conv-" + n,
                          .remote_name = "Ada Lovelace",
                          .remote_number = "+15557654321",
                          .primary_call_id = "callhalf-" + n + ":0",
                          .state = state,
                          .answered = state == "answered"};
}

// One X tool run to its end: its standard output, trimmed; nothing when it failed.
std::optional<std::string> x_tool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
}

// The window that holds the keyboard focus on the display, as a decimal X id.
std::string focused_window()
{
    return x_tool("xdotool", {"getwindowfocus"}).value_or("");
}

// A real window manager on the test display for the length of one test, so that focus follows the
// rules a desktop applies (clicks, the input hint of a window), and a window of another program that
// holds the focus at first, as the application the user works in would.
class DesktopSession {
public:
    static constexpr const char* kHolderTitle = "quendal-focus-holder";

    DesktopSession()
    {
        wm_.start("openbox", {"--sm-disable"});
        managed_ = wm_.waitForStarted(10000) &&
                   test::wait_until(
                       [] {
                           const auto check = x_tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
                           return check && check->find("window id") != std::string::npos;
                       },
                       20s);
        // The title is unique on the display: xmessage names no process id on its window.
        holder_.start("xmessage", {"-geometry", "400x120+40+40", "-title", kHolderTitle, "working here"});
        if (!holder_.waitForStarted(10000))
            return;
        holder_ready_ = test::wait_until(
            [this] {
                const auto found = x_tool("xdotool", {"search", "--name", QStringLiteral("^%1$").arg(kHolderTitle)});
                if (!found || found->empty())
                    return false;
                holder_window_ = found->substr(0, found->find('\n'));
                (void)x_tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(holder_window_)});
                return focused_window() == holder_window_;
            },
            20s);
    }
    ~DesktopSession()
    {
        for (QProcess* process : {&holder_, &wm_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    bool ready() const { return managed_ && holder_ready_; }
    // Which part did not come up, with what the window manager said.
    std::string failure()
    {
        if (!managed_)
            return "openbox did not manage the display (" +
                   std::string(wm_.state() == QProcess::NotRunning ? "it ended" : "it runs") +
                   "): " + wm_.readAllStandardError().toStdString();
        return holder_ready_ ? std::string() : "the focus holder did not get the focus";
    }
    const std::string& holder_window() const { return holder_window_; }

private:
    QProcess wm_;
    QProcess holder_;
    bool managed_ = false;
    bool holder_ready_ = false;
    std::string holder_window_;
};

// A real mouse click, through the X server, at the middle of the element `selector` of the popup,
// whose window stands at `origin` on the X display. The page's own `window.screenX` is not used: under
// a window manager that frames its windows it can read the place inside the frame.
bool x_click(test::PopupView& popup, test::Point origin, const std::string& selector)
{
    // The selectors of these tests hold no quote of their own.
    const QJsonArray box = popup
                               .evaluate(QStringLiteral("(() => { const r = document.querySelector('%1')"
                                                        ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                                        "r.top + r.height / 2]; })()")
                                             .arg(QString::fromStdString(selector)))
                               .toArray();
    if (box.size() != 2)
        return false;
    const int x = origin.x + static_cast<int>(box.at(0).toDouble());
    const int y = origin.y + static_cast<int>(box.at(1).toDouble());
    return x_tool("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"}).has_value();
}

bool x_available()
{
    return x_tool("xdotool", {"version"}).has_value() && x_tool("openbox", {"--version"}).has_value() &&
           !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Rings call `id` and has the service report it answered: its popup, connected and placed in the
// first slot of the bottom-right corner (`slot`, where real clicks go), once the program has checked
// the focus it was to leave alone; nothing when any of that did not come.
std::unique_ptr<test::PopupView> answered_popup_in_slot(CallRoadProgram& road, std::int64_t id, test::Point& slot)
{
    const std::string call_id = std::to_string(id);
    road.service().send_text(test::lifecycle_frame("open", call_with(id)));
    auto popup = test::PopupView::open(road, call_id);
    if (!popup)
        return nullptr;
    road.service().send_text(test::lifecycle_frame("update", call_with(id, "answered"), 2));
    if (!popup->wait_for("import('/popup_store.js').then((m) => m.state.controls.uiState === 'answered')"))
        return nullptr;
    // Clicks go to where the window stands once the host has placed it in its slot.
    slot = test::popup_slot("bottom-right", popup->screen_size(), 0);
    if (!test::wait_until([&] { return test::popup_x11_window_at(road.program().pid(), slot).has_value(); }, 60s) ||
        !popup->wait_shown("#transferBtn"))
        return nullptr;
    // Give the window manager time to have moved the focus, had the popup asked for it.
    if (!road.wait_for_log_line("FOCUS CHECK: call_id=" + call_id + " "))
        return nullptr;
    return popup;
}

// A popup appears without taking the focus from the program the user works in; pressing Transfer
// lets its window take the keys, so what the user types lands in the field; Cancel gives the focus
// up again, so the next press elsewhere keeps it there.
TEST(PopupKeysRoadTest, APopupLeavesTheFocusAloneUntilTransferAsksForKeys)
{
    if (!x_available())
        GTEST_SKIP() << "needs xdotool, openbox and an X display";
    CallRoadProgram road("e2e-keys", {.settings = {{"popup_position", "bottom-right"}, {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    DesktopSession desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    ASSERT_TRUE(road.start()) << road.diagnostics();
    ASSERT_TRUE(road.wait_for_idle_standby()) << road.diagnostics();
    (void)x_tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(desktop.holder_window())});
    ASSERT_EQ(focused_window(), desktop.holder_window());

    test::Point slot;
    auto popup = answered_popup_in_slot(road, 4701, slot);
    ASSERT_TRUE(popup) << road.diagnostics();
    EXPECT_EQ(focused_window(), desktop.holder_window()) << "the popup took the focus when it appeared";
    EXPECT_EQ(popup->evaluate("document.hasFocus()"), QJsonValue(false));

    ASSERT_TRUE(x_click(*popup, slot, "#transferBtn"));
    ASSERT_TRUE(popup->wait_shown("#transferSection", 20s))
        << "origin " << popup->origin().x << "," << popup->origin().y << " mouse "
        << x_tool("xdotool", {"getmouselocation"}).value_or("?")
        << " windows: " << x_tool("sh", {"-c", "xwininfo -root -tree | grep -i 350x248"}).value_or("?");
    ASSERT_TRUE(popup->wait_for("document.hasFocus() && document.activeElement.id === 'transferNumber'", 20s))
        << "focused window " << focused_window() << "; " << road.diagnostics();
    ASSERT_TRUE(x_tool("xdotool", {"type", "--delay", "60", "2034"}).has_value());
    EXPECT_TRUE(popup->wait_for("document.getElementById('transferNumber').value === '2034'", 20s))
        << "the field holds '" << popup->text_of("document.getElementById('transferNumber').value") << "'";
    EXPECT_EQ(x_tool("xdotool", {"getwindowname", QString::fromStdString(desktop.holder_window())}),
              std::optional<std::string>("quendal-focus-holder"))
        << "the holder is still there";

    // Cancel: the popup stops accepting the focus; a press on it no longer takes it.
    ASSERT_TRUE(x_click(*popup, slot, "#transferCancelBtn"));
    ASSERT_TRUE(popup->wait_for("document.getElementById('transferSection').classList.contains('hidden')"));
    (void)x_tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(desktop.holder_window())});
    ASSERT_EQ(focused_window(), desktop.holder_window());
    // The page counts the presses that reach it: once this one has, the window manager has seen it too
    // (it sees a press before the window does), so a focus it took would show now.
    (void)popup->evaluate(
        "window.__pressesSeen = 0; document.addEventListener('mousedown', () => { window.__pressesSeen += 1; }, true); "
        "true");
    ASSERT_TRUE(x_click(*popup, slot, "#callerNumber"));
    ASSERT_TRUE(popup->wait_for("window.__pressesSeen >= 1", 20s)) << "the press never reached the popup";
    EXPECT_EQ(focused_window(), desktop.holder_window()) << "a press on the popup took the focus after Cancel";
}

// Once the user has pressed one of its buttons the popup takes typed keys: Esc closes the transfer
// entry and gives the focus back to Transfer, Shift+Tab moves to Hold with a visible ring, Enter holds
// the call at the telephony platform and leaves the focus on Resume, Space resumes it. Every key is a
// real key event on the X display.
TEST(PopupKeysRoadTest, AfterAPressOnItsButtonsTheKeyboardWorksThePopup)
{
    if (!x_available())
        GTEST_SKIP() << "needs xdotool, openbox and an X display";
    const std::string name = "e2e-keyboard";
    const std::string account = test::call_road_account(name);
    test::FakeXsi xsi(QByteArray::fromStdString(account));
    ASSERT_TRUE(xsi.listen());
    CallRoadProgram road(name, {.account = account,
                                .settings = {{"popup_position", "bottom-right"}, {"wrap_up_seconds", 0}},
                                .xsi_base_url = xsi.base_url().toStdString()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    const auto call = call_with(4901);
    xsi.set_calls({{.call_id = call.primary_call_id,
                    .ext_tracking_id = call.conversation_id,
                    .remote_number = "tel:" + call.remote_number,
                    .state = "Active"}});
    DesktopSession desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    ASSERT_TRUE(road.start()) << road.diagnostics();
    ASSERT_TRUE(road.wait_for_idle_standby()) << road.diagnostics();
    (void)x_tool("xdotool", {"windowactivate", "--sync", QString::fromStdString(desktop.holder_window())});

    test::Point slot;
    auto popup = answered_popup_in_slot(road, 4901, slot);
    ASSERT_TRUE(popup) << road.diagnostics();
    ASSERT_EQ(focused_window(), desktop.holder_window()) << "the popup took the focus by itself";

    ASSERT_TRUE(x_click(*popup, slot, "#transferBtn"));
    ASSERT_TRUE(popup->wait_for("document.hasFocus() && document.activeElement.id === 'transferNumber'", 20s))
        << "focused window " << focused_window() << "; " << road.diagnostics();
    const auto key = [](const QString& keys) { return x_tool("xdotool", {"key", "--delay", "60", keys}).has_value(); };
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(
        popup->wait_for("document.getElementById('transferSection').classList.contains('hidden') && "
                        "document.activeElement.id === 'transferBtn'",
                        20s))
        << "focus on '" << popup->text_of("document.activeElement.id") << "'";
    ASSERT_TRUE(key("shift+Tab"));
    ASSERT_TRUE(popup->wait_for("document.activeElement.id === 'holdBtn'", 20s))
        << "focus on '" << popup->text_of("document.activeElement.id") << "'";
    EXPECT_EQ(popup->evaluate("document.activeElement.matches(':focus-visible') && "
                              "getComputedStyle(document.activeElement).outlineStyle"),
              QJsonValue("solid"));
    EXPECT_TRUE(popup->save_screenshot("popup-keyboard-focus"));

    const auto puts = [&] {
        std::vector<std::string> verbs;
        for (const auto& request : xsi.requests())
            if (request.method == "PUT")
                verbs.push_back(request.path.mid(request.path.lastIndexOf('/') + 1).toStdString());
        return verbs;
    };
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(test::wait_until([&] { return puts().size() >= 1; }, 60s)) << road.diagnostics();
    EXPECT_EQ(puts(), std::vector<std::string>{"Hold"});
    ASSERT_TRUE(popup->wait_for("document.activeElement.id === 'resumeBtn'", 20s))
        << "focus on '" << popup->text_of("document.activeElement.id") << "'";
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: BTN_HOLD: XSI success")) << road.diagnostics();
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(test::wait_until([&] { return puts().size() >= 2; }, 60s)) << road.diagnostics();
    EXPECT_EQ(puts(), (std::vector<std::string>{"Hold", "Talk"}));
    EXPECT_TRUE(popup->wait_for("document.activeElement.id === 'holdBtn'", 20s));
    // The holder never had the keys meanwhile: the popup had them, as the user chose.
    EXPECT_NE(focused_window(), desktop.holder_window());
}

QByteArray history_answer()
{
    return test::service_answer("caller_history.json");
}

QByteArray fields_answer()
{
    return test::service_answer("integration_fields.json");
}

// History on a ringing popup shows what the service holds for the number; a new contact saved from
// the form reaches the service as the form's payload, and the card then shows the contact the
// refreshed lookup found.
TEST(PopupPanelsRoadTest, HistoryShowsTheServiceTimelineAndANewContactRefreshesTheCard)
{
    CallRoadProgram road("e2e-panels", {.settings = {{"popup_position", "bottom-right"}, {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    std::vector<test::RecordedRequest> history_requests;
    std::vector<test::RecordedRequest> saves;
    int lookups = 0;
    road.service().on("GET", "/v1/quendal/caller-history", [&](const test::RecordedRequest& request) {
        history_requests.push_back(request);
        return test::Reply::json(200, history_answer());
    });
    road.service().on("GET", "/v1/quendal/integration/fields",
                      [](const test::RecordedRequest&) { return test::Reply::json(200, fields_answer()); });
    road.service().on("POST", "/v1/quendal/contact", [&](const test::RecordedRequest& request) {
        saves.push_back(request);
        return test::Reply::json(200, R"({"action":"created","id":"new-1"})");
    });
    road.service().on("GET", "/v1/quendal/integration", [&](const test::RecordedRequest&) {
        ++lookups;
        if (saves.empty())
            return test::Reply::json(200, R"({"contacts":[],"default_links":[]})");
        return test::Reply::json(200, R"({"contacts":[{"id":"new-1","fields":[{"name":"Contact","value":"Ada Byron"},)"
                                      R"({"name":"Phone","value":"+15557654321","is_phone":true}]}]})");
    });
    ASSERT_TRUE(road.start()) << road.diagnostics();
    ASSERT_TRUE(road.wait_for_idle_standby()) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", call_with(4801)));
    auto popup = test::PopupView::open(road, "4801");
    ASSERT_TRUE(popup) << road.diagnostics();
    ASSERT_TRUE(popup->wait_shown("#historyBtn"));
    const test::Point before = popup->origin();

    ASSERT_TRUE(popup->click("#historyBtn"));
    ASSERT_TRUE(popup->wait_for_text("#historySub", "1 call · 1 message · last 30 days")) << road.diagnostics();
    ASSERT_EQ(history_requests.size(), 1u);
    EXPECT_EQ(history_requests[0].query_item("number"), "+15557654321");
    EXPECT_EQ(history_requests[0].header("authorization"), "Bearer " + QByteArray::fromStdString(road.home().token()));
    EXPECT_EQ(popup->text("#historyList .hist-summary"), "Asked about the <b>invoice</b>");
    EXPECT_EQ(popup->text("#historyList .hist-call .hist-meta"), "With: Front desk · 201 Duration: 1m 1s");
    EXPECT_EQ(popup->text("#historyList .hist-body"), "We will call you back");
    // The window grew to the left: 700 wide, its right edge where it was.
    EXPECT_TRUE(popup->wait_for("window.innerWidth === 700"));
    EXPECT_TRUE(popup->wait_at({before.x - 350, before.y})) << popup->origin().x << "," << popup->origin().y;
    EXPECT_TRUE(popup->save_screenshot("popup-history"));
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: HISTORY_OPEN: ok remote=+15557654321"));

    // "+ Add" swaps History for the contact form.
    ASSERT_TRUE(popup->click("#noRecordMsg .add-contact-btn"));
    ASSERT_TRUE(popup->wait_shown("#contactFormPanel input[name='Contact']")) << road.diagnostics();
    EXPECT_FALSE(popup->shown("#historyPanel"));
    EXPECT_EQ(popup->evaluate("document.querySelector(\"input[name='Phone']\").value"), QJsonValue("+15557654321"));
    ASSERT_TRUE(popup
                    ->evaluate("(() => { const i = document.querySelector(\"input[name='Contact']\"); "
                               "i.value = ' Ada Byron '; return true; })()")
                    .toBool());
    ASSERT_TRUE(popup->click("#contactFormSaveBtn"));
    ASSERT_TRUE(test::wait_until([&] { return !saves.empty(); }, 30s)) << road.diagnostics();
    EXPECT_EQ(saves[0].body.toStdString(), R"({"id":null,"fields":{"Contact":"Ada Byron","Phone":"+15557654321"}})");
    EXPECT_EQ(saves[0].header("content-type"), "application/json");
    EXPECT_TRUE(popup->wait_for_text("#contactFormMsg", "Created, refreshing…")) << popup->text("#contactFormMsg");

    // Half a second later the form closes, the window goes back, and the refreshed lookup names the caller.
    EXPECT_TRUE(popup->wait_for_text("#callerName .caller-name-text", "Ada Byron")) << road.diagnostics();
    EXPECT_FALSE(popup->shown("#contactFormPanel"));
    EXPECT_TRUE(popup->wait_at(before)) << popup->origin().x << "," << popup->origin().y;
    EXPECT_TRUE(popup->wait_for("window.innerWidth === 350"));
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: CONTACT_SAVE: refresh_integration triggered"));
    EXPECT_GE(lookups, 2);
    EXPECT_TRUE(popup->save_screenshot("popup-contact-saved"));
}

}  // namespace
}  // namespace quendal
