#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/dial_link.h"
#include "app/dial_number.h"
#include "app/dial_window.h"
#include "core/settings_file.h"
#include "platform/qt/instance_channel.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

using test::RecordingShell;
using test::XsiPeers;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The link road of a running instance: its XSI peers, a recording shell for the confirm window.
struct LinkRoad {
    explicit LinkRoad(bool signed_in = true, const std::string& settings = R"({"phone_region": "GB"})")
    {
        if (signed_in)
            peers.sign_in();
        app = peers.handle();
        app.shell = &shell;
        EXPECT_TRUE(save_settings(app, settings));
    }

    DialOutcome take(const std::string& link) { return QCoro::waitFor(take_dial_link(app, link)); }
    std::string dial_page() const
    {
        const auto window = shell.windows.find("dial");
        return window == shell.windows.end() ? std::string() : window->second.page;
    }

    XsiPeers peers{false};
    RecordingShell shell;
    AppHandle app;
};

// With the confirm on (the default), a link only opens the confirm window with the number it
// names; nothing reaches the platform until the user says Call.
TEST(DialLinkTest, ALinkAsksInTheConfirmWindowAndDialsNothingYet)
{
    LinkRoad road;
    const DialOutcome outcome = road.take("tel:020%207946%200958");
    EXPECT_TRUE(outcome.done) << outcome.text;
    EXPECT_EQ(outcome.text, "Confirm the call to +44 20 7946 0958 in Quendal's window.");
    EXPECT_EQ(road.dial_page(), "dial.html?address=tel%3A%2B442079460958&shown=%2B44%2020%207946%200958");
    const auto& window = road.shell.windows.at("dial");
    EXPECT_TRUE(window.spec.focused);
    EXPECT_TRUE(window.spec.always_on_top);
    EXPECT_TRUE(window.focused);
    EXPECT_TRUE(road.peers.xsi.requests().empty());
}

// A second link while the window still asks replaces the question.
TEST(DialLinkTest, ALaterLinkReplacesTheQuestion)
{
    LinkRoad road;
    ASSERT_TRUE(road.take("tel:+442079460958").done);
    ASSERT_TRUE(road.take("sip:bob@example.com").done);
    EXPECT_EQ(road.dial_page(), "dial.html?address=sip%3Abob%40example.com&shown=bob%40example.com");
    EXPECT_EQ(std::count(road.shell.operations.begin(), road.shell.operations.end(), "create dial"), 1);
}

// With the confirm turned off the link is dialled at once and the answer says so.
TEST(DialLinkTest, WithTheConfirmOffTheLinkIsDialledAtOnce)
{
    LinkRoad road(true, R"({"phone_region": "GB", "confirm_dial": false})");
    const DialOutcome outcome = road.take("callto://+15551234567");
    EXPECT_TRUE(outcome.done) << outcome.text;
    EXPECT_EQ(outcome.text, "Calling +1 555-123-4567: your phone rings first.");
    EXPECT_EQ(road.peers.xsi.new_call_addresses(), std::vector<QByteArray>{"tel:+15551234567"});
    EXPECT_FALSE(road.shell.windows.contains("dial"));
}

struct RefusedLinkCase {
    std::string name;
    bool signed_in;
    std::string settings;
    std::string link;
    std::string text;
};

void PrintTo(const RefusedLinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedLinkTest : public ::testing::TestWithParam<RefusedLinkCase> {};

// What keeps a link from being dialled is said in the answer and in the window, since a link
// clicked in a browser has no terminal to tell.
TEST_P(RefusedLinkTest, SaysWhyInTheAnswerAndInTheWindow)
{
    const RefusedLinkCase& c = GetParam();
    LinkRoad road(c.signed_in, c.settings);
    const DialOutcome outcome = road.take(c.link);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(road.dial_page(), dial_refusal_page(c.text));
    EXPECT_TRUE(road.peers.xsi.new_call_addresses().empty());
}

const std::string kConfirmOff = R"({"phone_region": "GB", "confirm_dial": false})";

INSTANTIATE_TEST_SUITE_P(
    Links, RefusedLinkTest,
    ::testing::Values(RefusedLinkCase{"SignedOut", false, "{}", "tel:+442079460958", std::string(kDialSignedOut)},
                      RefusedLinkCase{"RejectedNumber", true, R"({"phone_region": "GB"})", "tel:+44 12",
                                      "Not dialled: +44 12 is not a phone number that can be dialled (region GB)."},
                      RefusedLinkCase{"ShellCommand", true, "{}", "tel:;rm -rf ~",
                                      "Not dialled: \";rm -rf ~\" is not a phone number or SIP address."},
                      RefusedLinkCase{"OtherScheme", true, "{}", "javascript:alert(1)",
                                      "Not dialled: only tel:, callto: and sip: links can be dialled."},
                      RefusedLinkCase{
                          "ConfirmOffStillRefusesHostileLinks", true, kConfirmOff, "sip:bob@example.com;lr",
                          "Not dialled: \"bob@example.com;lr\" is not a SIP address that can be dialled (user@host, "
                          "no parameters)."}),
    [](const auto& info) { return info.param.name; });

TEST(DialLinkTest, ThePlatformsRefusalShowsInTheWindow)
{
    LinkRoad road(true, kConfirmOff);
    road.peers.xsi.set_new_call_reply(test::xml_reply(
        400, "<ErrorInfo xmlns=\"http://schema.broadsoft.com/xsi\"><summary>Busy</summary></ErrorInfo>"));
    const DialOutcome outcome = road.take("tel:+442079460958");
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.text, "Call not placed (400): Busy");
    EXPECT_EQ(road.dial_page(), dial_refusal_page("Call not placed (400): Busy"));
}

// The channel's lines: the link travels percent-encoded on one line whatever it holds, and the answer
// reads back whole.
TEST(DialRequestLineTest, CarriesAnyLinkOnOneLine)
{
    for (const std::string& link : {std::string("tel:+44 20 7946 0958"), std::string("tel:x\nhand-over\n"),
                                    std::string("sip:a%0A@b", 10), std::string("tel:\0;", 6)}) {
        const std::string line = dial_request_line(link);
        EXPECT_THAT(line, StartsWith("dial "));
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\0'), std::string::npos);
        EXPECT_EQ(dial_link_of_request(line), link);
    }
    EXPECT_EQ(dial_link_of_request("hand-over"), std::nullopt);
    EXPECT_EQ(dial_link_of_request("answer"), std::nullopt);

    const DialOutcome failed{.done = false, .text = "Not dialled:\ntwo lines"};
    const DialOutcome read = read_dial_answer_line(dial_answer_line(failed));
    EXPECT_FALSE(read.done);
    EXPECT_EQ(read.text, "Not dialled: two lines");
    EXPECT_TRUE(read_dial_answer_line("done Calling").done);
    EXPECT_FALSE(read_dial_answer_line("taken").done);
}

// A running instance answers a "dial" request through the channel once the link is taken; a
// launch finds no instance where nobody listens.
TEST(DialChannelTest, TheRunningInstanceAnswersTheLaunchThatCarriesALink)
{
    QTemporaryDir dir;
    ::chmod(dir.path().toUtf8().constData(), 0700);
    platform::InstanceChannel holder(dir.path().toStdString(), "quendal-test");
    ASSERT_EQ(holder.claim_or_hand_over(std::chrono::seconds(5)), platform::InstanceChannel::Role::Primary);
    LinkRoad road;
    holder.on_request([&](const std::string& line, platform::InstanceChannel::Answer answer) {
        if (!answer_dial_request(road.app, line, answer))
            answer("failed unknown");
    });

    auto ask = [&](const std::string& request) {
        auto asked = std::async(std::launch::async, [&dir, request] {
            return platform::ask_running_instance(dir.path().toStdString(), "quendal-test", request,
                                                  std::chrono::seconds(20));
        });
        EXPECT_TRUE(
            test::wait_until([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return asked.get();
    };
    const auto answered = ask(dial_request_line("tel:+442079460958"));
    EXPECT_EQ(answered.kind, platform::InstanceAnswer::Kind::Answered);
    EXPECT_EQ(answered.line, "done Confirm the call to +44 20 7946 0958 in Quendal's window.");
    EXPECT_EQ(ask("reboot").line, "failed unknown");
    // A request past the channel's limit is dropped with its peer, unanswered.
    EXPECT_EQ(ask("dial " + std::string(2000, '1')).kind, platform::InstanceAnswer::Kind::Unanswered);

    const auto nobody =
        platform::ask_running_instance(dir.path().toStdString(), "nobody-here", "dial x", std::chrono::seconds(2));
    EXPECT_EQ(nobody.kind, platform::InstanceAnswer::Kind::NoInstance);
}

}  // namespace
}  // namespace quendal

namespace quendal {
namespace {

// The confirm stays on unless the user stored `false` for it.
TEST(DialSettingTest, OnlyFalseTurnsTheConfirmOff)
{
    for (const auto& [text, confirm] : std::vector<std::pair<std::string, bool>>{{"{}", true},
                                                                                 {R"({"confirm_dial": true})", true},
                                                                                 {R"({"confirm_dial": false})", false},
                                                                                 {R"({"confirm_dial": 0})", true},
                                                                                 {R"({"confirm_dial": "false"})", true},
                                                                                 {"[false]", true}})
        EXPECT_EQ(read_settings(nlohmann::json::parse(text)).confirm_dial, confirm) << text;
}

}  // namespace
}  // namespace quendal
