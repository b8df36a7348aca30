#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QProcessEnvironment>

#include "context/identity.h"
#include "platform/display_platform.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Ran {
    int code = -1;
    bool crashed = false;
    std::string out;
    std::string err;
};

// The built program (or `program`, which starts it) run to its end with `arguments`, HOME at `home` and
// nothing of a desktop session unless `env` brings it.
Ran run_program(const QStringList& arguments, const std::string& home, const QProcessEnvironment& env,
                const QString& program = QStringLiteral(QUENDAL_BINARY))
{
    QProcessEnvironment full = env;
    full.insert("HOME", QString::fromStdString(home));
    const std::string runtime = home + "/runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    full.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    full.insert("PATH", qEnvironmentVariable("PATH"));
    full.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QProcess process;
    process.setProcessEnvironment(full);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.crashed = process.exitStatus() != QProcess::NormalExit;
    ran.code = process.exitCode();
    ran.out = process.readAllStandardOutput().toStdString();
    ran.err = process.readAllStandardError().toStdString();
    return ran;
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment env;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

TEST(CommandLineProgramTest, HelpAndVersionAnswerWithoutStartingTheProgram)
{
    const std::vector<std::pair<QString, std::string>> rows{
        {"--help", "Usage: quendal [options]\n"},
        {"-h", "Usage: quendal [options]\n"},
        {"--version", "quendal " + std::string(kVersion) + "\nQt WebEngine "},
    };
    for (const auto& [option, start] : rows) {
        test::TempHome home;
        // No display either: an answer needs none.
        const Ran ran = run_program({option}, home.path(), {});
        EXPECT_FALSE(ran.crashed) << option.toStdString();
        EXPECT_EQ(ran.code, 0) << option.toStdString() << ran.err;
        EXPECT_THAT(ran.out, StartsWith(start)) << option.toStdString();
        EXPECT_EQ(ran.err, "") << option.toStdString();
        EXPECT_FALSE(fs::exists(home.data_dir())) << option.toStdString();
    }
}

TEST(CommandLineProgramTest, VersionNamesTheWebEnginesChromium)
{
    test::TempHome home;
    const Ran ran = run_program({"--version"}, home.path(), {});
    EXPECT_THAT(ran.out, testing::MatchesRegex("quendal [0-9.]+\nQt WebEngine [0-9.]+ \\(Chromium [0-9.]+\\)\n"));
}

TEST(CommandLineProgramTest, AnUnknownOptionIsRefusedWithTheUsageLine)
{
    test::TempHome home;
    const Ran ran = run_program({"--bogus"}, home.path(), offscreen());
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_THAT(ran.err, StartsWith("quendal: Unknown option 'bogus'.\nUsage: quendal [options]\n"));
    EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST(CommandLineProgramTest, WithoutADisplayItSaysSoAndEndsWithCodeOne)
{
    // No DISPLAY, no WAYLAND_DISPLAY and an empty runtime folder: nothing to reach.
    test::TempHome home;
    const Ran ran = run_program({}, home.path(), {});
    EXPECT_FALSE(ran.crashed);
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err, std::string(platform::kNoDisplayMessage) + "\n");

    // A DISPLAY that nothing answers is no display either.
    QProcessEnvironment dead;
    dead.insert("DISPLAY", ":4711");
    const Ran dead_ran = run_program({}, home.path(), dead);
    EXPECT_FALSE(dead_ran.crashed);
    EXPECT_EQ(dead_ran.code, 1);
    EXPECT_EQ(dead_ran.err, std::string(platform::kNoDisplayMessage) + "\n");
}

TEST(CommandLineProgramTest, AnUnwritableDataFolderWithoutASavedSignInEndsAndSaysWhy)
{
    // A file where the data folder's parent should be: no folder can be made there, even by root.
    test::TempHome home;
    fs::create_directories(home.path() + "/.local");
    test::write_file(home.path() + "/.local/share", "not a folder");
    const Ran ran = run_program({}, home.path(), offscreen());
    EXPECT_FALSE(ran.crashed);
    EXPECT_EQ(ran.code, 1);
    EXPECT_THAT(ran.err, HasSubstr("quendal: cannot write the data folder " + home.data_dir()));
    EXPECT_THAT(ran.err, HasSubstr("the log and the settings are not kept"));
    EXPECT_THAT(ran.err, HasSubstr("so a sign-in could not be kept; make the folder writable and start again"));
}

TEST(CommandLineProgramTest, AnUnwritableDataFolderWhoseSavedSignInDoesNotLoadEndsAndSaysWhy)
{
    // The folder is there with a saved file that holds no sign-in, and a read-only mount of it in a
    // mount namespace of the program's own stops root's writes too. The sign-in page would ask for a
    // password that could not be kept.
    if (QProcess::execute("unshare", {"-m", "true"}) != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    test::TempHome home;
    fs::create_directories(home.data_dir());
    test::write_file(home.data_dir() + "/session.json", "not a saved sign-in");
    const Ran ran = run_program({"-m", "sh", "-c", "mount --bind -o ro \"$1\" \"$1\" && exec \"$2\"", "sh",
                                 QString::fromStdString(home.data_dir()), QStringLiteral(QUENDAL_BINARY)},
                                home.path(), offscreen(), "unshare");
    EXPECT_FALSE(ran.crashed);
    EXPECT_EQ(ran.code, 1) << ran.err;
    EXPECT_THAT(ran.err, HasSubstr("quendal: cannot write the data folder " + home.data_dir()));
    EXPECT_THAT(ran.err, HasSubstr("so a sign-in could not be kept; make the folder writable and start again"));
}

// The program run to its sign-in page; its terminal output then.
std::string terminal_at_sign_in(const test::TempHome& home, std::vector<std::string> arguments)
{
    const int port = test::free_port();
    EXPECT_NE(port, 0);
    test::Program program(home.path(), {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)}});
    program.set_arguments(std::move(arguments));
    program.start();
    std::optional<std::string> socket;
    EXPECT_TRUE(test::wait_until(
        [&] {
            return program.running() && (socket = test::find_devtools_page(port, "quendal://localhost/login.html"));
        },
        std::chrono::seconds(60)))
        << program.output();
    test::DevtoolsPage page;
    EXPECT_TRUE(socket && page.connect(*socket));
    // The page's console warnings come with its load; its end is where they have all come.
    EXPECT_TRUE(page.wait_for("document.readyState === 'complete'"));
    std::string output = program.output();
    program.kill();
    return output;
}

TEST(CommandLineProgramTest, TheTerminalStaysQuietUnlessVerboseAndOneFolderHoldsEverything)
{
    test::TempHome home;
    const std::string quiet = terminal_at_sign_in(home, {});
    EXPECT_THAT(quiet, Not(HasSubstr("APP START")));
    EXPECT_THAT(quiet, Not(HasSubstr("frame-ancestors")));
    EXPECT_THAT(quiet, Not(HasSubstr("webenginecontext")));
    EXPECT_THAT(quiet, Not(HasSubstr("Init Parameters")));
    // The file keeps every line.
    EXPECT_THAT(test::read_file(home.data_dir() + "/quendal.log"), HasSubstr("] APP START v"));
    // The web engine keeps its data inside the program's own folder, and makes no folder of its own.
    EXPECT_TRUE(fs::is_directory(home.data_dir() + "/webengine"));
    EXPECT_FALSE(fs::exists(home.path() + "/.local/share/Quendal"));
    EXPECT_FALSE(fs::exists(home.data_dir() + "/EBWebView"));

    test::TempHome verbose_home;
    const std::string verbose = terminal_at_sign_in(verbose_home, {"--verbose"});
    EXPECT_THAT(verbose, HasSubstr("] APP START v" + std::string(kVersion)));
}

}  // namespace
}  // namespace quendal
