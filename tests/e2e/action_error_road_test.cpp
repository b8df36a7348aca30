#include <gtest/gtest.h>

#include <QJsonObject>

#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"
#include "tests/support/service_answers.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::CallRoadProgram;

// Every text the popup's error line takes, in order, with whether it could be seen then: the line
// fades after a few seconds, quicker than a test can be sure to look, so the page keeps a record.
const QString kRecordErrorLine = QStringLiteral(
    "(() => { const line = document.getElementById('transferError'); window.__errorLine = [];"
    " new MutationObserver(() => window.__errorLine.push({ text: line.textContent,"
    " seen: line.getBoundingClientRect().height > 0 })).observe(line, { childList: true, characterData: true,"
    " subtree: true }); return true; })()");

// The XSI server answers the calls list with a body that is not well-formed XML (cut off midway):
// Hold in the popup sends no action, puts the connected view back and shows the host's error on the
// popup's error line as well as in the log, and the line fades again.
TEST(ActionErrorRoadTest, AnUnreadableCallsListShowsItsErrorInThePopupAfterHold)
{
    const std::string name = "e2e-action-error";
    const std::string account = test::call_road_account(name);
    test::FakeXsi xsi(QByteArray::fromStdString(account));
    ASSERT_TRUE(xsi.listen());
    CallRoadProgram road(name, {.account = account,
                                .settings = {{"ringtone_enabled", false}, {"wrap_up_seconds", 0}},
                                .xsi_base_url = xsi.base_url().toStdString()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    xsi.set_calls_reply(test::xml_reply(200, test::xsi_answer("calls_cut_short.xml")));
    ASSERT_TRUE(road.start()) << road.diagnostics();

    auto call = test::ringing_call(4801, "Ada Lovelace", "+15551234567");
    road.service().send_text(test::lifecycle_frame("open", call, 1));
    auto popup = test::PopupView::open(road, "4801");
    ASSERT_TRUE(popup) << road.diagnostics();
    call.state = "answered";
    call.answered = true;
    road.service().send_text(test::lifecycle_frame("update", call, 2));
    ASSERT_TRUE(popup->wait_shown("#holdBtn")) << road.diagnostics();
    ASSERT_EQ(popup->text("#transferError"), "");
    ASSERT_EQ(popup->evaluate(kRecordErrorLine), QJsonValue(true));

    ASSERT_TRUE(popup->click("#holdBtn"));
    const std::string expected = "XSI calls list could not be read: not well-formed XML";
    ASSERT_TRUE(popup->wait_for("window.__errorLine.length > 0")) << road.diagnostics();
    const QJsonObject first = popup->evaluate("window.__errorLine[0]").toObject();
    EXPECT_EQ(first.value("text").toString().toStdString().rfind(expected, 0), 0u)
        << "the line said: " << first.value("text").toString().toStdString();
    EXPECT_TRUE(first.value("seen").toBool()) << "the line took no room on the screen";
    EXPECT_TRUE(road.wait_for_log_line("XSI XML ERROR: not well-formed XML")) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: BTN_HOLD: XSI error - " + expected)) << road.diagnostics();

    // Nothing was guessed from the unreadable list: no action reached the server.
    for (const auto& request : xsi.requests())
        EXPECT_EQ(request.method, "GET") << request.method.toStdString() << " " << request.path.toStdString();
    // The view is back to connected, and the line fades by itself.
    EXPECT_TRUE(popup->wait_shown("#holdBtn", 20s));
    EXPECT_FALSE(popup->shown("#resumeBtn"));
    EXPECT_TRUE(popup->wait_for_text("#transferError", "", 20s));
    EXPECT_EQ(popup->evaluate("document.getElementById('transferError').getBoundingClientRect().height"),
              QJsonValue(0));
}

}  // namespace
}  // namespace quendal
