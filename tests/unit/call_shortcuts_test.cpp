// The call actions' shortcuts: GNOME's custom keyboard shortcuts written and read back through
// gsettings against GNOME's real schema (GIO's keyfile backend in a folder of the test's own), the
// settings page's commands over them, and the desktop portal's global shortcuts against a fake portal
// on a private bus.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>

#include "app/call_shortcuts.h"
#include "core/app_state.h"
#include "platform/custom_keybindings.h"
#include "platform/linux/portal_global_shortcuts.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_bus_object.h"
#include "tests/support/private_bus.h"
#include "tests/support/program.h"
#include "tests/support/scoped_env.h"

// A shortcut as the fake portal lists it.
struct FakePortalShortcut {
    // On the bus this pair travels as one structure, a string followed by a map of variants. The
    // two stream operators below fix that layout, not the order of the members here.
    QString id;
    QVariantMap properties;
};

// Qt's D-Bus registration needs this operator together with the reading one. Both must handle the
// fields in the same order, since the layout on the wire comes from the calls made here.
QDBusArgument& operator<<(QDBusArgument& argument, const FakePortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order in which they were written. Extracting a whole list with >> runs
// this once for each element, which is how BindShortcuts' argument is unpacked below.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakePortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

Q_DECLARE_METATYPE(FakePortalShortcut)

namespace quendal {
namespace {

using platform::CustomKeybinding;
using ::testing::HasSubstr;

const std::string kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
// Ends in a colon because this schema has no fixed path: gsettings wants "schema:path" for it, so
// a slot's path is appended directly.
const std::string kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";

// GNOME's settings as gsettings reads and writes them, kept in a folder of the test's own.
class GnomeShortcutsTest : public ::testing::Test {
protected:
    GnomeShortcutsTest()
    {
        // These variables are set before gsettings first runs, because the child process inherits
        // the environment it is started with. The keyfile backend keeps its file below
        // XDG_CONFIG_HOME, which is what keeps the tests away from the real settings of whoever
        // runs them.
        env.set("XDG_CONFIG_HOME", folder.path().toStdString());
        env.set("GSETTINGS_BACKEND", "keyfile");
        env.set("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
        // The variable may hold several names separated by colons. With this value the settings
        // page must still report "gnome", so GNOME has to be found as one entry of the list.
        env.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    }

    // Runs the tool to its end and returns what it printed, without the final newline. The output
    // is GVariant text, so a string comes back inside single quotes and the expectations below
    // have to include them.
    static std::string gsettings(QStringList args)
    {
        QProcess run;
        run.start("gsettings", args);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns
        // nothing. After a failure the test goes on with whatever was printed.
        EXPECT_TRUE(run.waitForFinished(30'000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        return run.readAllStandardOutput().trimmed().toStdString();
    }
    static std::string get(const std::string& schema, const char* key)
    {
        return gsettings({"get", QString::fromStdString(schema), key});
    }
    // Another shortcut of the user's, as GNOME's settings write it.
    static void user_shortcut(const std::string& path, const char* name, const char* binding)
    {
        // The values are GVariant text too, hence the quotes around %1; a name or binding with a
        // quote of its own would not parse here.
        gsettings({"set", QString::fromStdString(kEntry + path), "name", QString("'%1'").arg(name)});
        gsettings({"set", QString::fromStdString(kEntry + path), "command", "'gnome-terminal'"});
        gsettings({"set", QString::fromStdString(kEntry + path), "binding", QString("'%1'").arg(binding)});
        // Writes the whole list, not an addition to it, so a second call with another path would
        // leave only that path listed.
        gsettings(
            {"set", QString::fromStdString(kMediaKeys), "custom-keybindings", QString("['%1']").arg(path.c_str())});
    }

    static CustomKeybinding answer(const std::string& binding)
    {
        // The slot is computed by the code under test, while kAnswerSlot further down spells the
        // same path out. Comparing the two pins the path, so entries already stored under it stay
        // reachable.
        return CustomKeybinding{.slot = platform::custom_keybinding_slot("answer"),
                                .name = "Quendal: Answer",
                                .command = "quendal --answer",
                                .binding = binding};
    }

    // Declared before env, so it exists when the constructor body asks for its path and is
    // destroyed after env.
    QTemporaryDir folder;
    test::ScopedEnv env;
};

// A path for a relocatable schema has to begin and end with a slash, and the list under
// "custom-keybindings" holds the paths in exactly this form.
const std::string kOther = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
const std::string kAnswerSlot = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quendal-answer/";

// The shortcut lands in GNOME's own keys, beside the user's others, and reads back whole; a second
// write changes it in place.
TEST_F(GnomeShortcutsTest, AShortcutIsWrittenBesideTheOthersAndReadBack)
{
    // The list already has an entry before the write, so a write that replaced the list instead of
    // adding to it would fail the comparison below.
    user_shortcut(kOther, "Terminal", "<Control><Alt>t");
    ASSERT_TRUE(platform::write_custom_keybinding(answer("<Control><Alt>a")));

    EXPECT_EQ(get(kMediaKeys, "custom-keybindings"), "['" + kOther + "', '" + kAnswerSlot + "']");
    EXPECT_EQ(get(kEntry + kAnswerSlot, "name"), "'Quendal: Answer'");
    EXPECT_EQ(get(kEntry + kAnswerSlot, "command"), "'quendal --answer'");
    EXPECT_EQ(get(kEntry + kAnswerSlot, "binding"), "'<Control><Alt>a'");

    // The same slot with other keys. The size of 2 checked below shows that the slot was not
    // listed a second time.
    ASSERT_TRUE(platform::write_custom_keybinding(answer("<Super>F9")));
    const auto read = platform::read_custom_keybindings();
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].name, "Terminal");
    EXPECT_EQ((*read)[1].slot, kAnswerSlot);
    EXPECT_EQ((*read)[1].binding, "<Super>F9");
    EXPECT_EQ((*read)[1].command, "quendal --answer");

    ASSERT_TRUE(platform::remove_custom_keybinding(kAnswerSlot));
    EXPECT_EQ(get(kMediaKeys, "custom-keybindings"), "['" + kOther + "']");
    // Taking the path off the list is not enough: the entry's own keys must go back to their
    // defaults as well, or the old binding would still be stored under the slot.
    EXPECT_EQ(get(kEntry + kAnswerSlot, "binding"), "''");
}

struct RefusedCase {
    const char* name;
    std::string binding;
    // Only a part of the error text is compared, so a case can leave out what follows, such as the
    // exact key name in the window menu's case.
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class GnomeShortcutRefusalTest : public GnomeShortcutsTest, public ::testing::WithParamInterface<RefusedCase> {};

// Keys another shortcut holds, however they are spelled, and text that is no key combination are
// refused with the reason, and nothing is written.
TEST_P(GnomeShortcutRefusalTest, IsRefusedAndNothingIsWritten)
{
    user_shortcut(kOther, "Terminal", "<Control><Alt>t");
    const auto written = platform::write_custom_keybinding(answer(GetParam().binding));
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(), HasSubstr(GetParam().reason));
    EXPECT_EQ(get(kMediaKeys, "custom-keybindings"), "['" + kOther + "']");
    // Checked besides the list, because an entry written but not listed would be a half-done write
    // that the list alone does not show.
    EXPECT_EQ(get(kEntry + kAnswerSlot, "binding"), "''");
}

// "<Alt><Ctrl>T" differs from the user's "<Control><Alt>t" in the order of modifiers, the spelling
// of Control and the letter's case, yet counts as the same keys. The two GNOME cases rely on
// defaults in the installed schemas, as the test sets neither. The overlong text has 9 + 80 = 89
// characters. Each name becomes part of a test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, GnomeShortcutRefusalTest,
    ::testing::Values(
        RefusedCase{"TheUsersOwn", "<Control><Alt>t", "is already the shortcut \"Terminal\"; choose other keys"},
        RefusedCase{"TheUsersOwnSpelledOtherwise", "<Alt><Ctrl>T", "is already the shortcut \"Terminal\""},
        RefusedCase{"GnomesLockScreen", "<Super>l",
                    "is already a GNOME shortcut (org.gnome.settings-daemon.plugins.media-keys screensaver)"},
        RefusedCase{"GnomesWindowMenu", "<Alt>space", "is already a GNOME shortcut (org.gnome.desktop.wm.keybindings"},
        RefusedCase{"Empty", "", "is not a key combination"},
        RefusedCase{"ModifierAlone", "<Control>", "is not a key combination"},
        RefusedCase{"UnknownModifier", "<Bogus>a", "is not a key combination"},
        RefusedCase{"QuoteInjection", "a', 'b", "is not a key combination"},
        RefusedCase{"CommandInjection", "<Control>a; rm -rf ~", "is not a key combination"},
        RefusedCase{"Overlong", "<Control>" + std::string(80, 'a'), "is not a key combination"}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings page's commands on GNOME: each action with its command and keys, set and removed.
TEST_F(GnomeShortcutsTest, TheSettingsCommandsListAndSetTheActionsKeys)
{
    test::AppFixture fixture;
    auto listed = get_call_shortcuts(fixture.app);
    EXPECT_EQ(listed["desktop"], "gnome");
    ASSERT_EQ(listed["actions"].size(), 5u);
    // The page's list has a fixed order, and hang-up is its third entry. An action without keys is
    // still listed, with its command.
    EXPECT_EQ(listed["actions"][2],
              nlohmann::json(
                  {{"action", "hang-up"}, {"label", "Hang up"}, {"command", "quendal --hang-up"}, {"binding", ""}}));

    ASSERT_TRUE(set_call_shortcut(fixture.app, "hang-up", "<Control><Alt>h"));
    EXPECT_EQ(get_call_shortcuts(fixture.app)["actions"][2]["binding"], "<Control><Alt>h");
    EXPECT_EQ(get(kEntry + platform::custom_keybinding_slot("hang-up"), "name"), "'Quendal: Hang up'");

    // Differs from hang-up's keys only in letter case. The program's own shortcuts count as taken
    // like the user's, so two actions cannot share one combination.
    const auto taken = set_call_shortcut(fixture.app, "hold", "<control><alt>H");
    ASSERT_FALSE(taken);
    EXPECT_THAT(taken.error(), HasSubstr("is already the shortcut \"Quendal: Hang up\""));

    // Here an empty text clears the action's keys, while write_custom_keybinding refuses it as no
    // key combination. The command therefore has to tell the two apart before it writes.
    ASSERT_TRUE(set_call_shortcut(fixture.app, "hang-up", ""));
    EXPECT_EQ(get_call_shortcuts(fixture.app)["actions"][2]["binding"], "");
    EXPECT_FALSE(set_call_shortcut(fixture.app, "transfer", "<Control><Alt>x"));
}

// Elsewhere the page shows the commands to bind, or the keys the portal holds; it writes nothing.
TEST_F(GnomeShortcutsTest, OtherDesktopsShowTheCommandsOrThePortalsKeys)
{
    test::AppFixture fixture;
    // Changed after the fixture was built, and the next line expects the new answer, so the
    // desktop must be looked up at each call and not remembered.
    env.set("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_EQ(get_call_shortcuts(fixture.app)["desktop"], "other");
    const auto refused = set_call_shortcut(fixture.app, "answer", "<Control><Alt>a");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("set in its own keyboard settings"));

    env.set("XDG_CURRENT_DESKTOP", "KDE");
    // Stands in for a finished registration with the portal. Only "answer" is in the map; an
    // action missing from it is listed with empty keys, as the second entry shows.
    fixture.state->portal_shortcuts.set(std::map<std::string, std::string>{{"answer", "Ctrl+Alt+A"}});
    const auto listed = get_call_shortcuts(fixture.app);
    EXPECT_EQ(listed["desktop"], "portal");
    EXPECT_EQ(listed["actions"][0]["binding"], "Ctrl+Alt+A");
    EXPECT_EQ(listed["actions"][1]["binding"], "");
    EXPECT_FALSE(set_call_shortcut(fixture.app, "answer", "<Control><Alt>a"));
    // gsettings prints an empty list of strings with its type in front, "@as []". Seeing it here
    // shows that neither of the two refused calls touched the list.
    EXPECT_EQ(get(kMediaKeys, "custom-keybindings"), "@as []");
}

// ---- the desktop portal ----

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSession = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/quendal_shortcuts");

class PortalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QtDBus can send or unpack the structure and its list only after both are registered, so
        // this comes before any message. The portal is not put on the bus here; a test that wants
        // it calls serve().
        qDBusRegisterMetaType<FakePortalShortcut>();
        qDBusRegisterMetaType<QList<FakePortalShortcut>>();
        ASSERT_TRUE(bus.start());
        program = bus.connect(QStringLiteral("program"));
        portal = bus.connect(QStringLiteral("portal"));
        shortcuts = std::make_unique<platform::PortalGlobalShortcuts>(program, std::chrono::seconds(10));
        fake.answer = [this](const QDBusMessage& call) { return answer(call); };
    }

    void serve()
    {
        // The object is registered before the name, so a client that sees the name appear already
        // finds something to answer its calls.
        ASSERT_TRUE(portal.registerVirtualObject(kPortalPath, &fake));
        ASSERT_TRUE(portal.registerService(kPortal));
    }

    // Answers a request on its request object, as the portal does, before the call's own reply.
    void respond(const QDBusMessage& call, const QVariantMap& options, uint code, const QVariantMap& results)
    {
        // On a received message service() is the sender's unique bus name. Together with the token
        // from the options it gives the path on which the client listens. As the signal leaves
        // before the method returns, a client that subscribed only after the reply would miss it.
        const QString path = platform::portal_request_path(call.service(), options.value("handle_token").toString());
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << code << results;
        portal.send(signal);
    }

    std::optional<QVariantList> answer(const QDBusMessage& call)
    {
        // Any property read is answered with the unsigned number 1, whichever property was asked
        // for.
        if (call.member() == "Get")
            return QVariantList{QVariant::fromValue(QDBusVariant(1u))};
        if (call.member() == "CreateSession") {
            // A map nested in a message arrives still packed as a QDBusArgument; qdbus_cast
            // unpacks it.
            const auto options = qdbus_cast<QVariantMap>(call.arguments().value(0));
            respond(call, options, 0, {{"session_handle", kSession}});
            // The reply carries only the path of the request. The session's handle reaches the
            // client through the Response signal, as a plain string there and not as an object
            // path.
            return QVariantList{QVariant::fromValue(QDBusObjectPath(
                platform::portal_request_path(call.service(), options.value("handle_token").toString())))};
        }
        if (call.member() == "BindShortcuts") {
            bound_session = call.arguments().value(0).value<QDBusObjectPath>().path();
            QList<FakePortalShortcut> asked;
            call.arguments().value(1).value<QDBusArgument>() >> asked;
            QList<FakePortalShortcut> bound;
            // Each shortcut goes back with the properties it came with, and only "answer" gains a
            // trigger. For the others the client finds no trigger_description and must report
            // empty keys.
            for (const FakePortalShortcut& shortcut : asked) {
                offered.push_back({shortcut.id, shortcut.properties.value("description").toString()});
                QVariantMap properties = shortcut.properties;
                if (shortcut.id == "answer")
                    properties.insert("trigger_description", "Ctrl+Alt+A");
                bound.push_back({shortcut.id, properties});
            }
            const auto options = qdbus_cast<QVariantMap>(call.arguments().value(3));
            // The list is sent even when bind_code is not 0, so the client has to judge by the
            // code and not by whether results are present.
            respond(call, options, bind_code, {{"shortcuts", QVariant::fromValue(bound)}});
            return QVariantList{QVariant::fromValue(QDBusObjectPath(
                platform::portal_request_path(call.service(), options.value("handle_token").toString())))};
        }
        // Members not handled above get no answer from this function.
        return std::nullopt;
    }

    void activate(const QString& session, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kShortcutsInterface, QStringLiteral("Activated"));
        // The arguments follow the signal's signature: session, shortcut id, a 64-bit timestamp
        // and options. The session is a parameter so that a test can also send a press that
        // belongs to someone else.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap{};
        portal.send(signal);
    }

    // Members are destroyed in reverse order, so the bus goes last, after the shortcuts object and
    // both connections that use it. The connections are unconnected placeholders until SetUp
    // replaces them.
    test::PrivateBus bus;
    QDBusConnection program{QString()};
    QDBusConnection portal{QString()};
    test::FakeBusObject fake;
    std::unique_ptr<platform::PortalGlobalShortcuts> shortcuts;
    std::vector<std::pair<QString, QString>> offered;
    QString bound_session;
    // Sent as the response code to BindShortcuts; 0 means success. A test must change it before it
    // registers.
    uint bind_code = 0;
};

// The program's actions are bound in one session; the keys the user chose come back, and a press in
// that session (and only there) reaches the handler.
TEST_F(PortalShortcutsTest, TheActionsAreBoundAndAPressReachesTheHandler)
{
    serve();
    // The fake portal lives in this same process, so the wait has to keep the event loop running;
    // a plain blocking wait would keep it from answering.
    ASSERT_TRUE(QCoro::waitFor(shortcuts->available()));
    std::vector<std::string> pressed;
    shortcuts->on_activated([&](const std::string& id) { pressed.push_back(id); });

    const auto bound = QCoro::waitFor(shortcuts->register_shortcuts(
        {{"answer", "Answer the ringing call", ""}, {"hold", "Put the call in progress on hold", ""}}));
    ASSERT_TRUE(bound) << bound.error();
    ASSERT_EQ(bound->size(), 2u);
    EXPECT_EQ((*bound)[0].trigger, "Ctrl+Alt+A");
    EXPECT_EQ((*bound)[1].trigger, "");
    EXPECT_EQ(bound_session, kSession);
    EXPECT_EQ(offered, (std::vector<std::pair<QString, QString>>{{"answer", "Answer the ringing call"},
                                                                 {"hold", "Put the call in progress on hold"}}));

    // The foreign press is sent first on purpose. Messages from one sender arrive in order, so
    // once "hold" is seen the other has already been handled, and its absence from the list means
    // it was dropped.
    activate(QStringLiteral("/org/freedesktop/portal/desktop/session/1_9/other"), "answer");
    activate(kSession, "hold");
    ASSERT_TRUE(test::wait_until([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<std::string>{"hold"});
}

TEST_F(PortalShortcutsTest, ARefusedBindingSaysSo)
{
    serve();
    bind_code = 1;
    const auto bound = QCoro::waitFor(shortcuts->register_shortcuts({{"answer", "Answer the ringing call", ""}}));
    ASSERT_FALSE(bound);
    EXPECT_THAT(bound.error(), HasSubstr("BindShortcuts was cancelled or refused (response 1)"));
}

TEST_F(PortalShortcutsTest, WithoutThePortalThereAreNoShortcuts)
{
    // serve() is not called, so nobody owns the portal's name. Registration then already fails at
    // CreateSession, its first step, and the error names that call.
    EXPECT_FALSE(QCoro::waitFor(shortcuts->available()));
    const auto bound = QCoro::waitFor(shortcuts->register_shortcuts({{"answer", "Answer the ringing call", ""}}));
    ASSERT_FALSE(bound);
    EXPECT_THAT(bound.error(), HasSubstr("the portal refused CreateSession"));
}

// The program's own registration: a pressed shortcut runs its action, which says why it could not.
TEST_F(PortalShortcutsTest, TheProgramRegistersItsActionsAndRunsAPressedOne)
{
    serve();
    test::AppFixture fixture;
    QCoro::waitFor(register_call_shortcuts(fixture.app, *shortcuts));
    ASSERT_EQ(offered.size(), 5u);
    // All five actions are recorded, those without keys as empty texts. The map sorts by id, so
    // its order is not the order in which the actions were offered.
    EXPECT_EQ(fixture.state->portal_shortcuts.get(),
              (std::map<std::string, std::string>{
                  {"answer", "Ctrl+Alt+A"}, {"decline", ""}, {"hang-up", ""}, {"hold", ""}, {"resume", ""}}));
    EXPECT_THAT(fixture.data_dir.log(),
                HasSubstr("GLOBAL SHORTCUTS: registered with the desktop portal: answer=Ctrl+Alt+A"));

    // The fixture has no call, so the action must refuse. The logged reason shows the press went
    // all the way from the signal to the action.
    activate(kSession, "answer");
    EXPECT_TRUE(test::wait_until([&] {
        return fixture.data_dir.log().find("GLOBAL SHORTCUT: answer not done: No call is ringing") != std::string::npos;
    })) << fixture.data_dir.log();
}

}  // namespace
}  // namespace quendal
