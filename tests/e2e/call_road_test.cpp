#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "calls/popup_windows.h"
#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"
#include "tests/support/service_answers.h"
#include "tests/support/x11_windows.h"

namespace quendal {
namespace {

// The popup page's state lives in its modules; a dynamic import reaches the same module instances.
// Each is the start of an expression that the caller closes with its comparison and ")".
const QString kRingState = QStringLiteral("import('/popup_store.js').then((m) => m.state.ring.player.state()");
const QString kUiState = QStringLiteral("import('/popup_store.js').then((m) => m.state.controls.uiState");

using test::CallRoadProgram;
using test::Point;

// The CRM's answer for the caller's number: one contact whose name differs from the one the
// telephony platform gives, so the card shows where its name came from.
QByteArray contact_answer()
{
    return test::service_answer("integration_contact.json");
}

test::FakeCall ringing_call(std::int64_t id, const QByteArray& name = "Ada Lovelace",
                            const QByteArray& number = "+15551234567")
{
    const QByteArray n = QByteArray::number(static_cast<qint64>(id));
    return test::FakeCall{.popup_id = id,
                          .conversation_id = "conv-" + n,
                          .remote_name = name,
                          .remote_number = number,
                          .primary_call_id = "callhalf-" + n + ":0"};
}

void expect_on_top_at(CallRoadProgram& road, Point where, const std::string& why)
{
    const auto window = test::popup_x11_window_at(road.program().pid(), where);
    ASSERT_TRUE(window) << why << ": no shown 350x248 window of the program at (" << where.x << "," << where.y << ")";
    EXPECT_TRUE(window->has_state("_NET_WM_STATE_ABOVE")) << why << ": the popup is not kept above other windows";
}

// An "open" frame pops the call in the standby that was waiting for it: the window keeps its pool
// label, stands in the first slot of the bottom-right corner, stays above other windows and leaves
// the keyboard focus where it was; the page shows the caller, then the CRM contact the service
// found for the number, keeps that answer for a page that asks late, and rings.
TEST(CallRoadTest, AnOpenFramePopsTheCallInTheStandbyAtItsSlotAboveAllAndWithoutTheFocus)
{
    CallRoadProgram road("e2e-open", {.settings = {{"popup_position", "bottom-right"},
                                                   {"ringtone_enabled", true},
                                                   {"ringtone_volume", 60},
                                                   {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    std::vector<test::RecordedRequest> lookups;
    road.service().on("GET", "/v1/quendal/integration", [&](const test::RecordedRequest& request) {
        lookups.push_back(request);
        return test::Reply::json(200, contact_answer());
    });
    ASSERT_TRUE(road.start()) << road.diagnostics();
    const auto standby = road.wait_for_idle_standby();
    ASSERT_TRUE(standby) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", ringing_call(4101)));

    const auto reuse = road.wait_for_log_line("POPUP POOL REUSE: call_id=4101 ");
    ASSERT_TRUE(reuse) << road.diagnostics();
    EXPECT_NE(reuse->find("label=" + *standby + " "), std::string::npos) << *reuse;
    auto popup = test::PopupView::open(road, "4101");
    ASSERT_TRUE(popup) << road.diagnostics();
    EXPECT_EQ(popup->label(), *standby) << "a taken standby keeps its pool label";

    // The ring: the page's own audio context runs while the call rings (at most 20 s).
    EXPECT_TRUE(popup->wait_for(kRingState + " === 'running')", std::chrono::seconds(15)))
        << road.diagnostics() << " audio state: " << popup->text_of(kRingState + ")");
    EXPECT_TRUE(popup->save_screenshot("popup-ringing"));

    // Its slot: the first one of the corner.
    const Point slot0 = test::popup_slot("bottom-right", popup->screen_size(), 0);
    EXPECT_NE(reuse->find("position=(" + std::to_string(slot0.x) + "," + std::to_string(slot0.y) + ")"),
              std::string::npos)
        << *reuse;
    EXPECT_TRUE(popup->wait_at(slot0)) << "the page's window is at " << popup->origin().x << "," << popup->origin().y;
    expect_on_top_at(road, slot0, "the ringing popup");

    // The focus: the program's own check after showing the standby, on the popup's real window, and
    // the page itself.
    const auto focus = road.wait_for_log_line("FOCUS CHECK: call_id=4101 ");
    ASSERT_TRUE(focus) << road.diagnostics();
    EXPECT_NE(focus->find("preserved=true popup_stole_focus=false"), std::string::npos) << *focus;
    const auto window = test::popup_x11_window_at(road.program().pid(), slot0);
    ASSERT_TRUE(window);
    EXPECT_TRUE(focus->ends_with(" popup=" + window->id)) << *focus << " is not about window " << window->id;
    EXPECT_EQ(popup->evaluate("document.hasFocus()"), QJsonValue(false));

    // The caller as the platform names them, then the CRM contact for the number.
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: INIT: call=4101 dir=incoming remote=+15551234567 name=Ada Lovelace "))
        << road.diagnostics();
    EXPECT_TRUE(popup->wait_for_text("#callerNumber", "(555) 123-4567"));
    EXPECT_TRUE(popup->wait_for_text("#callerName .caller-name-text", "Ada King"))
        << popup->text("#callerName .caller-name-text");
    EXPECT_TRUE(
        popup->wait_for("document.getElementById('fieldsSection').textContent.includes('Analytical Engines "
                        "Ltd')"));
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].query_item("number"), "+15551234567");
    EXPECT_EQ(lookups[0].header("authorization"), "Bearer " + QByteArray::fromStdString(road.home().token()));

    // The answer stays buffered after it was sent: a page asking now gets the same update.
    ASSERT_TRUE(road.wait_for_log_line("INTEGRATION LOOKUP: emit to label=" + *standby +
                                       " (call_id=4101 contacts=1) [buffered]"))
        << road.diagnostics();
    const auto buffered = popup->evaluate("window.quendal.invoke('get_pending_integration', { callId: '4101' })");
    ASSERT_TRUE(buffered.isString()) << road.diagnostics();
    const QJsonObject update = QJsonDocument::fromJson(buffered.toString().toUtf8()).object();
    EXPECT_EQ(update.value("call_id").toString(), "4101");
    EXPECT_EQ(update.value("integration").toArray().at(0).toObject().value("id").toString(), "crm-77");
    EXPECT_TRUE(buffered.toString().startsWith(R"({"call_id":"4101","default_links":[],"integration":[)"))
        << buffered.toString().toStdString();

    EXPECT_TRUE(popup->save_screenshot("popup-ringing-contact"));
}

class CallRoadCornerTest : public ::testing::TestWithParam<const char*> {};

// Every corner of the settings puts the first popup in its own slot there.
TEST_P(CallRoadCornerTest, TheFirstPopupStandsInTheCornerOfTheSettings)
{
    const std::string corner = GetParam();
    CallRoadProgram road("e2e-corner-" + corner,
                         {.settings = {{"popup_position", corner}, {"ringtone_enabled", false}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", ringing_call(4501)));
    auto popup = test::PopupView::open(road, "4501");
    ASSERT_TRUE(popup) << road.diagnostics();
    const Point slot0 = test::popup_slot(corner, popup->screen_size(), 0);
    EXPECT_TRUE(popup->wait_at(slot0)) << corner << ": the popup is at " << popup->origin().x << ","
                                       << popup->origin().y;
    expect_on_top_at(road, slot0, corner);
}

INSTANTIATE_TEST_SUITE_P(Corners, CallRoadCornerTest,
                         ::testing::Values("top-left", "top-right", "bottom-left", "bottom-right"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

// Where Answer sends its request: straight to the user's XSI server, or through the service's proxy
// when the server is the known call-control host.
enum class XsiRoute { Direct, ThroughProxy };

void PrintTo(XsiRoute route, std::ostream* out)
{
    *out << (route == XsiRoute::Direct ? "Direct" : "ThroughProxy");
}

class CallRoadAnswerTest : public ::testing::TestWithParam<XsiRoute> {};

// Answer in the popup reaches the telephony platform as Talk on the call the lifecycle frame named;
// the service's "answered" turns the page to the answered view, and "close" with no wrap-up time
// takes the popup away, page and window.
TEST_P(CallRoadAnswerTest, AnswerSendsTalkAndTheCallsEndClosesThePopup)
{
    const bool proxied = GetParam() == XsiRoute::ThroughProxy;
    const std::string name = proxied ? "e2e-answer-proxy" : "e2e-answer-direct";
    const std::string account = test::call_road_account(name);
    test::FakeXsi xsi(QByteArray::fromStdString(account));
    ASSERT_TRUE(xsi.listen());
    test::CallRoadOptions options{.account = account,
                                  .settings = {{"ringtone_enabled", true}, {"wrap_up_seconds", 0}},
                                  .xsi_base_url = xsi.base_url().toStdString()};
    if (proxied)
        options.extra_env["QUENDAL_KNOWN_XSI_HOST"] = xsi.host().toStdString();
    CallRoadProgram road(name, options);
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    if (proxied)
        test::relay_xsi_proxy(road.service(), xsi);
    const auto call = ringing_call(4201);
    // Two calls from the same number, the other one listed first and neither with a tracking id: only
    // the XSI call id that the lifecycle frame carried picks the right one.
    xsi.set_calls(
        {{.call_id = "callhalf-9001:0", .ext_tracking_id = {}, .remote_number = "tel:" + call.remote_number},
         {.call_id = call.primary_call_id, .ext_tracking_id = {}, .remote_number = "tel:" + call.remote_number}});
    ASSERT_TRUE(road.start()) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", call, 1));
    auto popup = test::PopupView::open(road, "4201");
    ASSERT_TRUE(popup) << road.diagnostics();
    ASSERT_TRUE(popup->wait_shown("#answerBtn")) << road.diagnostics();
    const Point slot0 = test::popup_slot("bottom-right", popup->screen_size(), 0);
    ASSERT_TRUE(popup->wait_at(slot0));
    const auto window = test::popup_x11_window_at(road.program().pid(), slot0);
    ASSERT_TRUE(window);

    // A real click: pressed and released through the page's input pipeline.
    ASSERT_TRUE(popup->click("#answerBtn"));
    const QByteArray talk = xsi.user_path() + "/calls/" + call.primary_call_id.toPercentEncoding() + "/Talk";
    const auto sent = [&] {
        for (const auto& request : xsi.requests())
            if (request.method == "PUT" && request.path == talk)
                return std::optional(request);
        return std::optional<test::XsiRecord>();
    };
    ASSERT_TRUE(test::wait_until([&] { return sent().has_value(); }, std::chrono::seconds(60)))
        << "no PUT " << talk.toStdString() << "\n"
        << road.diagnostics();
    EXPECT_EQ(sent()->via_proxy, proxied);
    EXPECT_EQ(
        sent()->authorization,
        QByteArray::fromStdString(
            "Basic " + QByteArray::fromStdString(account + ":" + road.home().password()).toBase64().toStdString()));
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: BTN_ANSWER: XSI success")) << road.diagnostics();
    EXPECT_EQ(std::count_if(xsi.requests().begin(), xsi.requests().end(),
                            [](const test::XsiRecord& request) { return request.method == "PUT"; }),
              1)
        << "one answer, one request";
    // The click changed the view at once; the host has not said anything yet.
    EXPECT_TRUE(popup->wait_shown("#endBtn"));
    EXPECT_EQ(popup->evaluate(kUiState + ")"), QJsonValue(""));

    auto answered = call;
    answered.state = "answered";
    answered.answered = true;
    road.service().send_text(test::lifecycle_frame("update", answered, 2));
    EXPECT_TRUE(popup->wait_for(kUiState + " === 'answered')")) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: STATE_EVENT: call=4201 received=answered"));
    EXPECT_EQ(popup->text("#headerTitle"), "Active call");
    EXPECT_EQ(popup->text("#callStatus"), "Connected");
    EXPECT_FALSE(popup->shown("#answerBtn"));
    EXPECT_TRUE(popup->shown("#holdBtn"));
    EXPECT_EQ(popup->evaluate(kRingState + " === null)"), QJsonValue(true)) << "still ringing once answered";
    EXPECT_TRUE(popup->save_screenshot(proxied ? "popup-answered-proxy" : "popup-answered"));

    road.service().send_text(test::lifecycle_frame("close", answered, 3));
    EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page("4201"); }, std::chrono::seconds(60)))
        << road.diagnostics();
    EXPECT_TRUE(test::wait_until(
        [&] {
            const auto windows = test::x11_windows_of(road.program().pid());
            return std::none_of(windows.begin(), windows.end(),
                                [&](const test::X11Window& w) { return w.id == window->id && w.viewable; });
        },
        std::chrono::seconds(60)))
        << "window " << window->id << " is still shown";
    EXPECT_TRUE(road.program().running());
}

INSTANTIATE_TEST_SUITE_P(Routes, CallRoadAnswerTest, ::testing::Values(XsiRoute::Direct, XsiRoute::ThroughProxy),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// A second call while the first still rings takes the refilled standby one slot higher; when the
// first call ends, the second moves down into the first slot.
TEST(CallRoadTest, ASecondCallWhileTheFirstRingsStacksInTheNextSlot)
{
    CallRoadProgram road("e2e-stack", {.settings = {{"popup_position", "bottom-right"}, {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();

    const auto first = ringing_call(4301);
    road.service().send_text(test::lifecycle_frame("open", first));
    auto one = test::PopupView::open(road, "4301");
    ASSERT_TRUE(one) << road.diagnostics();
    const Point slot0 = test::popup_slot("bottom-right", one->screen_size(), 0);
    const Point slot1 = test::popup_slot("bottom-right", one->screen_size(), 1);
    ASSERT_TRUE(one->wait_at(slot0));

    const auto refill = road.wait_for_idle_standby();
    ASSERT_TRUE(refill) << road.diagnostics();
    ASSERT_NE(*refill, one->label());
    road.service().send_text(test::lifecycle_frame("open", ringing_call(4302, "Grace Hopper", "+15557654321")));
    auto two = test::PopupView::open(road, "4302");
    ASSERT_TRUE(two) << road.diagnostics();
    EXPECT_EQ(two->label(), *refill);
    EXPECT_TRUE(two->wait_at(slot1)) << "the second popup is at " << two->origin().x << "," << two->origin().y;
    EXPECT_EQ(slot1.x, slot0.x);
    EXPECT_EQ(slot0.y - slot1.y, static_cast<int>(popup_window_spec({}, {}, {}, false).inner_size.height) + 4);
    expect_on_top_at(road, slot1, "the second popup");
    EXPECT_TRUE(one->wait_at(slot0)) << "the first popup moved";
    // Without a CRM contact the caller shows as the platform names them.
    EXPECT_TRUE(two->wait_for_text("#callerName .caller-name-text", "Grace Hopper"));
    EXPECT_TRUE(two->wait_for_text("#callerNumber", "(555) 765-4321"));
    EXPECT_TRUE(two->save_screenshot("popup-stacked"));

    road.service().send_text(test::lifecycle_frame("close", first, 2));
    EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page("4301"); }, std::chrono::seconds(60)));
    EXPECT_TRUE(two->wait_at(slot0)) << "the second popup stayed at " << two->origin().x << "," << two->origin().y;
}

// Without a ready standby (here its window was closed before the call came) the call gets a window
// of its own, labelled after the call, in the same slot and with the same manners.
TEST(CallRoadTest, WithoutAReadyStandbyTheCallGetsAWindowOfItsOwn)
{
    CallRoadProgram road(
        "e2e-fallback",
        {.settings = {{"popup_position", "bottom-right"}, {"ringtone_enabled", false}, {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();
    const auto standby = road.wait_for_idle_standby();
    ASSERT_TRUE(standby);
    ASSERT_TRUE(test::close_idle_standby(road)) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", ringing_call(4401)));
    EXPECT_TRUE(road.wait_for_log_line("POOL: standby " + *standby + " missing at take-time, respawning"))
        << road.diagnostics();
    const auto spawn = road.wait_for_log_line("POPUP FALLBACK SPAWN: call_id=4401 ");
    ASSERT_TRUE(spawn) << road.diagnostics();
    EXPECT_NE(spawn->find("label=popup-4401 "), std::string::npos) << *spawn;
    auto popup = test::PopupView::open(road, "4401");
    ASSERT_TRUE(popup) << road.diagnostics();
    const Point slot0 = test::popup_slot("bottom-right", popup->screen_size(), 0);
    EXPECT_TRUE(popup->wait_at(slot0));
    expect_on_top_at(road, slot0, "the call's own window");
    EXPECT_EQ(popup->evaluate("document.hasFocus()"), QJsonValue(false));
    EXPECT_TRUE(popup->wait_for_text("#callerName .caller-name-text", "Ada Lovelace"));
    // The ring was switched off in the settings.
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: RINGTONE: disabled by user setting, not starting"));
    EXPECT_EQ(popup->evaluate(kRingState + " === null)"), QJsonValue(true));
    EXPECT_TRUE(popup->save_screenshot("popup-own-window"));
}

}  // namespace
}  // namespace quendal
