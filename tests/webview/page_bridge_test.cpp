/*
 * Drives `window.quendal` from inside real pages and checks what crosses the bridge in both
 * directions: calls and their answers, events, and window geometry and flags. Scripts go in
 * through ShellHarness::eval, commands that pass the bridge's checks land in `h.requests`, and
 * refusals come back as text starting with "rejected: ". Much of it concerns order: a version read
 * serves as a round trip that shows the page's channel works and that earlier messages have been
 * dealt with. The remaining tests pin down who is served, which depends on both the window's label
 * and the origin of the page in it.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWindow>

#include "context/identity.h"
#include "platform/qt/page_bridge.h"
#include "platform/qt/web_window.h"
#include "tests/support/program.h"
#include "tests/webview/shell_harness.h"

namespace quendal {
namespace {

using test::ShellHarness;
using test::window_spec;

TEST(PageBridgeTest, AnOwnPageReadsTheVersionAndInvokesCommandsThroughTheHost)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("about", "probe.html")));

    EXPECT_EQ(h.eval("about", "window.quendal.app.getVersion()").toString(),
              QString::fromUtf8(kVersion.data(), kVersion.size()));
    EXPECT_EQ(h.eval("about", "window.quendal.window.label").toString(), "about");

    // The arguments go out and come back as structured data. A rejection would arrive as a string,
    // whose map is empty, so both checks below would fail.
    const QVariant echoed = h.eval("about", "window.quendal.invoke('echo', {text: 'hi', n: 2})");
    EXPECT_EQ(echoed.toMap().value("text").toString(), "hi");
    EXPECT_EQ(echoed.toMap().value("n").toInt(), 2);
    // The version read above is not among the requests: the host answers it without the command
    // handler. The count is asserted first because the next lines index the vector.
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(h.requests[0].window_label, "about");
    EXPECT_EQ(h.requests[0].page_origin, "quendal://localhost");

    // A failing command rejects with its error text, unchanged.
    EXPECT_EQ(h.eval("about", "window.quendal.invoke('no_such_command')").toString(),
              "rejected: Command no_such_command not found");
}

// A command that answers after its window moved on to another document answers nobody: the new
// document never receives it.
TEST(PageBridgeTest, AnAnswerForTheDocumentBeforeIsDropped)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("popup-pool-0", "probe.html")));
    // The comma expression yields true at once. Awaiting the invoke itself would keep eval waiting
    // until its limit, since the reply is only given further down.
    ASSERT_TRUE(h.eval("popup-pool-0", "(window.quendal.invoke('hold'), true)").toBool());
    // The command must have reached the handler before the window moves on, otherwise there would
    // be no reply to hold back.
    ASSERT_TRUE(test::wait_until([&] { return h.held.size() == 1; }));

    ASSERT_TRUE(h.shell().navigate("popup-pool-0", "probe.html?data=call"));
    // Both documents come from probe.html, so the query tells them apart: until the new one is in
    // place, the script runs in the old one and gets an empty string.
    ASSERT_TRUE(test::wait_until([&] { return h.eval("popup-pool-0", "location.search").toString() == "?data=call"; }));
    // This round trip shows that the new document's channel is up, and it gets its own reply out
    // of the way before the spy starts counting.
    ASSERT_EQ(h.eval("popup-pool-0", "window.quendal.app.getVersion()").toString(),
              QString::fromUtf8(kVersion.data(), kVersion.size()));
    // The spy sits on the window's bridge, which serves both documents, so a late answer passed on
    // to the new one would be counted here as a second reply.
    QSignalSpy replies(h.shell().window("popup-pool-0")->bridge(), &platform::PageBridge::replied);
    h.held[0](nlohmann::json("late"));
    // Asked after the late answer was given, so once this one is back the late one has had its
    // chance to go out.
    ASSERT_EQ(h.eval("popup-pool-0", "window.quendal.app.getVersion()").toString(),
              QString::fromUtf8(kVersion.data(), kVersion.size()));

    // Only the version read after it was answered came back.
    EXPECT_EQ(replies.size(), 1);
}

// The channel's own answers to the calls of a document that is leaving do not reach the next
// document's channel, where they would break it.
TEST(PageBridgeTest, ALeavingDocumentsChannelAnswersDoNotDisturbTheNextOne)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("popup-pool-0", "probe.html")));
    // Each round leaves a document that is still calling: a tick sends 20 echo calls and schedules
    // the next tick at once, so answers are likely to be under way when the navigation starts. The
    // rounds repeat because the overlap depends on timing.
    for (int round = 0; round < 5; ++round) {
        // The page keeps calling the host while the host moves the window to the next document.
        ASSERT_TRUE(h.eval("popup-pool-0",
                           "(() => { const tick = () => { for (let i = 0; i < 20; i++)"
                           " window.quendal.invoke('echo', {i}).catch(() => {}); setTimeout(tick, 0); };"
                           " tick(); return true; })()")
                        .toBool());
        ASSERT_TRUE(h.shell().navigate("popup-pool-0", "probe.html?round=" + std::to_string(round)));
        // The query carries the round number, so a match such as "?round=3" can only come from the
        // document just asked for, not from the one before.
        ASSERT_TRUE(test::wait_until(
            [&] { return h.eval("popup-pool-0", "location.search").toString() == QString("?round=%1").arg(round); }));
        ASSERT_EQ(h.eval("popup-pool-0", "window.quendal.app.getVersion()").toString(),
                  QString::fromUtf8(kVersion.data(), kVersion.size()));
        // An empty list must be there to pass: if the page had never set up its record, the script
        // would give no text at all rather than "[]".
        EXPECT_EQ(h.eval("popup-pool-0", "JSON.stringify(window.seenErrors)").toString().toStdString(), "[]")
            << "round " << round;
    }
}

TEST(PageBridgeTest, ThePagePolicyAdmitsFileScriptsAndNoncedStylesButNoInlineScript)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("about", "probe.html")));
    // Waiting for the script that must run comes first, so that the missing inline flag is not
    // just read too early. Comparing with true turns a flag that was never set into a plain false.
    ASSERT_TRUE(test::wait_until([&] { return h.eval("about", "window.fileScriptRan === true").toBool(); }));
    EXPECT_FALSE(h.eval("about", "window.inlineScriptRan === true").toBool());
    EXPECT_EQ(h.eval("about", "getComputedStyle(document.getElementById('styled')).color").toString(), "rgb(1, 2, 3)");
    // A policy given in a meta element does not cover what stands before it, so it has to be the
    // first element of the head.
    EXPECT_TRUE(h.eval("about", "document.head.firstElementChild.httpEquiv === 'Content-Security-Policy'").toBool());
    EXPECT_EQ(h.eval("about", "document.querySelector('meta[name=quendal-maker-site]').content").toString(),
              QString::fromStdString("https://" + build_settings().maker_site_host + "/"));
}

TEST(PageBridgeTest, EventsReachOnlyTheListeningWindowUntilItStopsListening)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("popup-7", "probe.html")));
    // The second window listens for the same event, so its empty list shows that the event was
    // addressed and not broadcast.
    ASSERT_TRUE(h.open(window_spec("search", "probe.html")));
    // The promise from listen yields the function that stops listening. It is stored in the page
    // and true is returned in its place, because a function cannot be handed back to the host as a
    // value.
    const std::string record =
        "(window.got = [], window.quendal.listen('call-state-update', e => window.got.push(e)))"
        ".then(u => { window.stop = u; return true; })";
    ASSERT_TRUE(h.eval("popup-7", record).toBool());
    ASSERT_TRUE(h.eval("search", record).toBool());

    ASSERT_TRUE(h.shell().emit_to("popup-7", "call-state-update", {{"state", "ringing"}}));
    ASSERT_TRUE(test::wait_until([&] { return h.eval("popup-7", "window.got.length").toInt() == 1; }));
    EXPECT_EQ(h.eval("popup-7", "window.got[0].event").toString(), "call-state-update");
    EXPECT_EQ(h.eval("popup-7", "window.got[0].payload.state").toString(), "ringing");
    EXPECT_EQ(h.eval("search", "window.got.length").toInt(), 0);

    ASSERT_TRUE(h.eval("popup-7", "(window.stop(), true)").toBool());
    // The unlisten message and a second event travel in order: the page sees the first event only.
    ASSERT_TRUE(h.eval("popup-7", "window.quendal.app.getVersion().then(() => true)").toBool());
    ASSERT_TRUE(h.shell().emit_to("popup-7", "call-state-update", {{"state", "ended"}}));
    // The event nobody listens for and the version read after it follow the "ended" event, so by
    // the time the version is back a wrongly delivered event would be in the list. Without that
    // wait the count of 1 could simply be too early.
    ASSERT_TRUE(h.shell().emit_to("popup-7", "other", nlohmann::json::object()));
    ASSERT_TRUE(h.eval("popup-7", "window.quendal.app.getVersion().then(() => true)").toBool());
    EXPECT_EQ(h.eval("popup-7", "window.got.length").toInt(), 1);

    EXPECT_FALSE(h.shell().emit_to("nowhere", "call-state-update", nlohmann::json::object()));
}

TEST(PageBridgeTest, APageResizesAndPlacesItsWindowAndReadsItsGeometry)
{
    ShellHarness h;
    auto spec = window_spec("popup-pool-0", "probe.html");
    spec.decorations = false;
    ASSERT_TRUE(h.open(spec));
    ASSERT_TRUE(
        h.eval("popup-pool-0", "window.quendal.window.setSize({width: 320, height: 240}).then(() => true)").toBool());
    const double scale = h.eval("popup-pool-0", "window.quendal.window.scaleFactor()").toDouble();
    EXPECT_GT(scale, 0.0);
    // The inner size is in device pixels while setSize takes logical ones: at a scale of 1.5, 320
    // by 240 is read back as 480 by 360. The window system applies the size in its own time, hence
    // the polling.
    ASSERT_TRUE(test::wait_until([&] {
        const QVariantMap size = h.eval("popup-pool-0", "window.quendal.window.innerSize()").toMap();
        return size.value("width").toInt() == static_cast<int>(320 * scale) &&
               size.value("height").toInt() == static_cast<int>(240 * scale);
    }));

    // The listener is in place before the move, or the move could be missed.
    ASSERT_TRUE(h.eval("popup-pool-0",
                       "(window.moves = [], window.quendal.window.onMoved(p => window.moves.push(p))).then(() => true)")
                    .toBool());
    ASSERT_TRUE(h.eval("popup-pool-0", "window.quendal.window.setPosition({x: 60, y: 80}).then(() => true)").toBool());
    ASSERT_TRUE(test::wait_until([&] {
        const QVariantMap at = h.eval("popup-pool-0", "window.quendal.window.outerPosition()").toMap();
        return at.value("x").toInt() == 60 && at.value("y").toInt() == 80;
    }));
    ASSERT_TRUE(test::wait_until([&] { return h.eval("popup-pool-0", "window.moves.length").toInt() > 0; }));
    // A move may be reported in several steps, so only the last one has to carry the final place.
    EXPECT_EQ(h.eval("popup-pool-0", "window.moves[window.moves.length - 1].x").toInt(), 60);

    const QVariantMap monitor = h.eval("popup-pool-0", "window.quendal.window.currentMonitor()").toMap();
    EXPECT_GT(monitor.value("size").toMap().value("width").toInt(), 0);

    // Not awaited, as the page that would receive the answer goes away with the window.
    h.eval("popup-pool-0", "(window.quendal.window.close(), true)");
    EXPECT_TRUE(test::wait_until([&] { return !h.shell().has_window("popup-pool-0"); }));
}

// A no-activate window accepts the focus only while its page asks for keys; the flag changes on the
// native window that is already shown, which stays the same window.
TEST(PageBridgeTest, APageTogglesWhetherItsNoActivateWindowAcceptsTheFocus)
{
    ShellHarness h;
    auto spec = window_spec("popup-pool-0", "probe.html");
    spec.no_activate = true;
    spec.focused = false;
    ASSERT_TRUE(h.open(spec));
    // The native window is found by its title, which window_spec sets to the label.
    const QWindow* native = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->title() == QLatin1String("popup-pool-0"))
            native = window;
    ASSERT_TRUE(native);
    // Changing window flags through QWidget hides the window and may create a new native one. The
    // id kept here and the visibility check at the end would reveal either.
    const WId id = native->winId();
    EXPECT_TRUE(native->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    ASSERT_TRUE(h.eval("popup-pool-0", "window.quendal.window.setFocusable(true).then(() => true)").toBool());
    EXPECT_FALSE(native->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(h.eval("popup-pool-0", "window.quendal.window.setFocusable(false).then(() => true)").toBool());
    EXPECT_TRUE(native->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(native->winId(), id) << "the window was built anew";
    EXPECT_TRUE(native->isVisible());
}

TEST(PageBridgeTest, ARemotePageInAProgramWindowGetsNothing)
{
    ShellHarness h;
    // The notification window's page arrives whole in a data address: a foreign origin.
    ASSERT_TRUE(h.open(window_spec("notification", "data:text/html,<title>n</title><p>update</p>")));
    EXPECT_EQ(h.eval("notification", "window.quendal.app.getVersion()").toString(),
              "rejected: app.version not allowed on window notification");
    // The harness answers echo for a page that is let through, so this refusal is about who asks
    // and not about an unknown command.
    EXPECT_EQ(h.eval("notification", "window.quendal.invoke('echo')").toString(),
              "rejected: Command echo not allowed on window notification");
    EXPECT_TRUE(h.requests.empty());
}

// The same page is served in a window labelled "about", so the program's own origin is not enough
// without a label that is known.
TEST(PageBridgeTest, AnOwnPageInAWindowOfNoKnownLabelGetsNothing)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("stray", "probe.html")));
    EXPECT_EQ(h.eval("stray", "window.quendal.invoke('echo')").toString(),
              "rejected: Command echo not allowed on window stray");
    EXPECT_TRUE(h.requests.empty());
}

// A page that speaks the channel's protocol itself, past `window.quendal`, can still reach only the
// bridge's one method, and cannot take the bridge away from its window.
TEST(PageBridgeTest, APageTalkingToTheChannelDirectlyCannotDestroyTheBridge)
{
    test::ShellHarness h;
    ASSERT_TRUE(h.open(test::window_spec("notification", "data:text/html,<title>n</title>")));
    // The script takes over the transport's message handler and asks for the list of published
    // objects. Only the answer with id 1 is looked at. If deleteLater is among the bridge's
    // methods it is called by its index, and the promise then gives all the method names joined by
    // commas.
    const std::string attack = R"js(new Promise((resolve) => {
        const t = window.qt.webChannelTransport;
        t.onmessage = (m) => {
          const msg = JSON.parse(m.data);
          if (msg.id !== 1) return;
          const methods = msg.data.quendal_bridge.methods;
          const index = methods.find(([name]) => name === 'deleteLater');
          if (index) t.send(JSON.stringify({type: 6, object: 'quendal_bridge', method: index[1], args: [], id: 2}));
          resolve(methods.map(([name]) => name).join(','));
        };
        t.send(JSON.stringify({type: 3, id: 1}));
      }))js";
    const QString methods = h.eval("notification", attack).toString();
    EXPECT_TRUE(methods.contains("call")) << methods.toStdString();
    // Whatever the page asked for, the window keeps a working bridge: the next page uses it.
    ASSERT_TRUE(h.shell().navigate("notification", "probe.html"));
    ASSERT_TRUE(h.wait_loaded("notification"));
    EXPECT_TRUE(h.shell().emit_to("notification", "any", nlohmann::json::object()));
    // This window's label is the one whose foreign page is refused in an earlier test. With an own
    // page in it the same call succeeds, so that refusal comes from the origin.
    EXPECT_EQ(h.eval("notification", "window.quendal.app.getVersion()").toString(),
              QString::fromUtf8(kVersion.data(), kVersion.size()));
}

}  // namespace
}  // namespace quendal
