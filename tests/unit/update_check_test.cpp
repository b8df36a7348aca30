/*
 * Runs whole update checks against a local HTTP service, a scripted system and a throwaway
 * install, then compares files, log, notification, started processes and exit code. A successful
 * run fetches the manifest and its signature, compares release time and version, downloads and
 * verifies the package, swaps the program's folder, starts a relaunch helper and ends the program.
 * The tests break that chain at different points and check what stays untouched. Routes, versions
 * and keys must be set before the run starts. A manual run goes ahead at once; an automatic one
 * first waits five seconds on the fixture's clock, which the test has to advance.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>

#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/tasks.h"
#include "maintenance/notification_window.h"
#include "maintenance/relaunch_helper.h"
#include "maintenance/update_check.h"
#include "maintenance/update_install.h"
#include "maintenance/update_manifest.h"
#include "maintenance/update_release_memory.h"
#include "tests/fake_service/demo_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/minisign_signer.h"
#include "tests/support/program.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kManifestPath = "/halverin-quendal-releases/latest.json";
constexpr const char* kPackagePath = "/halverin-quendal-releases/quendal-0.12.0-linux.tar.gz";
// The name used in the network filter notice. Downloads in these tests go to the local service's
// own address, so the two can be told apart.
constexpr const char* kStoreHost = "releases.example.test";
// The run is given the manifest's address alone and asks for the signature at that address plus
// ".minisig", so this must stay kManifestPath with that ending.
constexpr const char* kManifestSignaturePath = "/halverin-quendal-releases/latest.json.minisig";
// The release time of the fixture's manifests: a day before the fixture's clock.
constexpr const char* kReleased = "2023-11-13T22:13:20Z";

// The trusted comment the release packaging signs: the archive this platform installs and its version.
std::string signed_comment(const std::string& version)
{
    // The installer reads the fields by name and compares both with the offer; a field that is
    // left out counts as "".
    return "timestamp:1 file:" + update_archive_name(version) + " version:" + version;
}

// Every file and link below `root` with its content (or target) and mode: two equal snapshots mean
// the tree is byte for byte the same.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // lstat describes a link itself; stat would follow it and record the mode of its target.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // st_mode holds the file type as well as the permissions, so a file replaced by a folder
        // of the same name shows up. Times are not recorded: rewriting a file with the same bytes
        // and mode leaves the snapshot equal.
        std::string value = std::to_string(info.st_mode) + ":";
        // Links are tested first because is_regular_file() follows them, and a link to a file
        // would be recorded by that file's content.
        if (entry.is_symlink())
            value += fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            value += test::read_file(entry.path().string());
        files[name] = value;
    }
    return files;
}

void write_executable(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    test::write_file(path.string(), content);
    // Mode 0755, set outright, so the umask of the test run has no influence on the snapshots.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// A release package laid out as scripts/package makes it: the install tree, no top folder.
std::string make_package(const fs::path& work, const std::string& program, bool with_program = true)
{
    // The folder is named after a hash of the program text, so packages with different programs do
    // not share a tree. One left from an earlier call is removed, or its files would end up in the
    // new archive.
    const fs::path tree = work / ("tree-" + std::to_string(std::hash<std::string>{}(program)));
    fs::remove_all(tree);
    if (with_program)
        write_executable(tree / "lib/quendal/quendal", program);
    else
        fs::create_directories(tree / "lib/quendal");
    test::write_file((tree / "lib/quendal/README").string(), "new files\n");
    fs::create_directories(tree / "bin");
    // The target is relative to bin, so the link still points to the program wherever the tree is
    // unpacked.
    fs::create_symlink("../lib/quendal/quendal", tree / "bin/quendal");
    const fs::path archive = work / "package.tar.gz";
    QProcess tar;
    // With -C the archive is made from inside the tree, so its entries start at "." and carry no
    // path of the test folder.
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-czf"), QString::fromStdString(archive.string()), QStringLiteral("-C"),
               QString::fromStdString(tree.string()), QStringLiteral(".")});
    EXPECT_TRUE(tar.waitForFinished(30'000) && tar.exitCode() == 0);
    return test::read_file(archive.string());
}

// Provides an install of version 0.11.5 under root/prefix/lib/quendal and the bytes of a newer
// package. Nothing is offered yet: a test sets the routes with offer() and serve(), or with
// f.service directly, and then starts the run.
class UpdateCheckTest : public ::testing::Test {
protected:
    // The two key pairs are made once for a suite and shared by its tests. A derived fixture is a
    // suite of its own and gets a fresh pair.
    static void SetUpTestSuite()
    {
        signer = new test::MinisignSigner();
        other = new test::MinisignSigner();
    }
    static void TearDownTestSuite()
    {
        delete signer;
        delete other;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(signer->ok() && other->ok());
        root = fs::path(dir.path().toStdString());
        install = root / "prefix/lib/quendal";
        write_executable(install / "quendal", "old program\n");
        // A file the new package does not have. It tells a replaced folder from one that was
        // merely written over.
        test::write_file((install / "old-only.txt").string(), "from the old version\n");
        // The folder handed to the program as its private temporary folder; the relaunch helper's
        // script is written here, outside the install tree.
        fs::create_directories(root / "private");
        system.executable = (install / "quendal").string();
        system.temp_dir = (root / "private").string();
        f.app.system = &system;
        f.context.update_endpoint = f.service.origin().toStdString() + kManifestPath;
        f.context.update_pubkey = signer->configured_public_key();
        // The running version. "0.12.0" in the tests is newer than this, which is what makes a run
        // go on to the package.
        f.context.semantic_version = SemanticVersion{0, 11, 5};
        f.context.settings.release_store_host = kStoreHost;
        f.state->polling_enabled.set(true);
        // Covers prefix alone: the package tree, the archive and the helper script lie elsewhere
        // under root and do not count as changes to the install.
        before = snapshot(root / "prefix");
        package = make_package(root, "new program\n");
    }

    // A manifest offering `version`, released at `released` and signed beside it by the release key.
    void offer(const std::string& version, const std::string& signature, const std::string& released = kReleased)
    {
        // Two signatures are involved. The one inside the manifest is for the package and comes
        // from the caller; the one for the manifest itself is made in publish(). The platform key
        // is that of the machine running the test, so the offer applies to it.
        const nlohmann::json manifest = {
            {"version", version},
            {"released", released},
            {"platforms",
             {{update_platform_key(),
               {{"url", f.service.origin().toStdString() + kPackagePath}, {"signature", signature}}}}}};
        publish(manifest.dump(), *signer);
    }
    // Signs the same string that is served. The signature covers exact bytes, so dumping the JSON
    // a second time in another form would make it invalid.
    void publish(const std::string& manifest, const test::MinisignSigner& by)
    {
        f.service.on("GET", kManifestPath, Reply::json(200, QByteArray::fromStdString(manifest)));
        f.service.on(
            "GET", kManifestSignaturePath,
            Reply{.status = 200, .body = QByteArray::fromStdString(by.signature_file(manifest, "file:latest.json"))});
    }
    // The bytes need not be those that were signed, which is how a damaged download is staged.
    // Setting a route again replaces the earlier answer.
    void serve(const std::string& bytes)
    {
        f.service.on("GET", kPackagePath, Reply{.status = 200, .body = QByteArray::fromStdString(bytes)});
    }
    // Counts from the start of the test, not of the last run; a test with several runs has to
    // compare with an earlier count.
    int package_requests() const { return static_cast<int>(f.service.requests_to(kPackagePath).size()); }
    std::string log() const { return test::read_file(log_path()); }
    // The message of the notification window, or "" when none is open.
    std::string notification() const
    {
        // What comes back is the window's page address, with the message encoded in it, so tests
        // compare it with notification_page_address() of the expected message.
        const auto it = f.shell.windows.find(kNotificationLabel);
        return it == f.shell.windows.end() ? std::string() : it->second.spec.page;
    }

    // The key whose public half is configured as the release key; the program knows nothing of the
    // other one.
    static inline test::MinisignSigner* signer = nullptr;
    static inline test::MinisignSigner* other = nullptr;
    test::AppFixture f;
    test::ScriptedSystem system;
    QTemporaryDir dir;
    fs::path root;
    fs::path install;
    std::map<std::string, std::string> before;
    std::string package;
};

TEST_F(UpdateCheckTest, InstallsASignedNewerPackageArmsTheHelperAndEnds)
{
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    // The helper starts only once the install is in place: its wait begins when this process ends,
    // however long the download took.
    std::optional<std::size_t> helpers_during_download;
    // A handler instead of a fixed reply, so that the number of started processes is taken at the
    // moment the package is asked for.
    f.service.on("GET", kPackagePath, [this, &helpers_during_download](const test::RecordedRequest&) {
        helpers_during_download = system.started().size();
        return Reply{.status = 200, .body = QByteArray::fromStdString(package)};
    });

    QCoro::waitFor(check_update_now(f.app));

    // Fails as well if the package was never requested, since the optional is then empty and does
    // not equal 0.
    EXPECT_EQ(helpers_during_download, 0u);

    EXPECT_EQ(test::read_file((install / "quendal").string()), "new program\n");
    EXPECT_EQ(test::read_file((install / "README").string()), "new files\n");
    // The folder is replaced as a whole, so files of the old version do not linger among the new
    // ones.
    EXPECT_FALSE(fs::exists(install / "old-only.txt"));
    EXPECT_TRUE(fs::status(install / "quendal").permissions() != fs::perms::none);
    // Nothing of the staging is left beside the program's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "prefix/lib"), fs::directory_iterator()), 1);

    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("UPDATE: check triggered from settings"));
    EXPECT_THAT(text, HasSubstr("UPDATE: checking for updates..."));
    EXPECT_THAT(text, HasSubstr("UPDATE: new version available: 0.12.0"));
    EXPECT_THAT(text, HasSubstr("UPDATE: post-update relaunch helper armed"));
    EXPECT_THAT(text, HasSubstr("UPDATE: v0.12.0 installed, exiting; armed helper will relaunch"));
    EXPECT_EQ(f.shell.exit_code, 0);
    // Polling stops before the program ends; the runs that keep the old version going check that
    // it is still on.
    EXPECT_FALSE(f.state->polling_enabled.get());

    // The helper waits on this process's pid and starts the executable's path, both as arguments.
    const std::string helper = (root / "private" / kRelaunchHelperFile).string();
    const auto started = system.started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/bin/sh");
    EXPECT_EQ(started[0].second,
              (std::vector<std::string>{helper, "4242", (install / "quendal").string(), "60", "3", "5"}));
    // The script is the same for any install, because the pid and the program's path reach it as
    // arguments.
    EXPECT_EQ(test::read_file(helper), relaunch_helper_script());
    // The facility sends none of the program's own headers.
    ASSERT_EQ(package_requests(), 1);
    EXPECT_TRUE(f.service.requests_to(kPackagePath)[0].header("x-quendal-client").isEmpty());
    EXPECT_TRUE(f.service.requests_to(kPackagePath)[0].header("authorization").isEmpty());
    // A successful update is silent, even when the user asked for the check.
    EXPECT_EQ(notification(), "");
}

// One package that has to be refused, with the message expected for it. The defaults describe an
// honest signature and an unchanged download, so a row names just what is wrong with it.
struct RefusedPackage {
    const char* name;
    // The manifest's version, the signed trusted comment, whether the other key signs, and how the
    // served bytes differ from the signed ones.
    std::string version;
    std::string comment;
    bool other_key = false;
    // Position of the byte to damage in the served package; -1 leaves it as signed.
    int flip_at = -1;
    // Replaces the package signature in the manifest. The word "tamper" is special to the loop
    // below: it takes a real signature file and rewrites its trusted comment.
    std::string signature_override;
    std::string error;
};

TEST_F(UpdateCheckTest, RefusedPackagesLeaveTheInstallUntouched)
{
    // The rows also fix the order of the checks. The last two sign no archive name, yet they fail
    // on the base64 text and on the trusted comment, so both are settled before any name is read.
    // A comment signed for 0.13.0 names the archive of 0.13.0 too, and the version is what gets
    // reported, so it is compared first.
    const std::vector<RefusedPackage> cases = {
        {.name = "flipped byte",
         .version = "0.12.0",
         .comment = signed_comment("0.12.0"),
         .flip_at = 40,
         .error = "signature verification failed"},
        {.name = "another key",
         .version = "0.12.0",
         .comment = signed_comment("0.12.0"),
         .other_key = true,
         .error = "package was signed with another key"},
        {.name = "signed for another version",
         .version = "0.12.0",
         .comment = signed_comment("0.13.0"),
         .error = "the signed version \"0.13.0\" is not the offered version \"0.12.0\""},
        {.name = "no version signed",
         .version = "0.12.0",
         .comment = "timestamp:1",
         .error = "the signed version \"\" is not the offered version \"0.12.0\""},
        // Another platform's archive with its genuine signature: the manifest is not signed, the
        // archive's name is.
        {.name = "another platform's archive",
         .version = "0.12.0",
         .comment = "timestamp:1 file:quendal-0.12.0-windows-x86_64.tar.gz version:0.12.0",
         .error = "the signed package \"quendal-0.12.0-windows-x86_64.tar.gz\" is not this platform's \"" +
                  update_archive_name("0.12.0") + "\""},
        {.name = "no archive signed",
         .version = "0.12.0",
         .comment = "timestamp:1 version:0.12.0",
         .error = "the signed package \"\" is not this platform's \"" + update_archive_name("0.12.0") + "\""},
        {.name = "bad base64",
         .version = "0.12.0",
         .comment = "version:0.12.0",
         .signature_override = "%%%%",
         .error = "signature is not valid base64"},
        {.name = "tampered trusted comment",
         .version = "0.12.0",
         .comment = "version:0.12.0",
         .signature_override = "tamper",
         .error = "trusted comment verification failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string signature = (c.other_key ? other : signer)->sign(package, c.comment);
        if (c.signature_override == "tamper") {
            std::string file = signer->signature_file(package, c.comment);
            // The trusted comment is the third line ("untrusted comment: " would match the first).
            const auto at = file.find("\ntrusted comment: ") + 18;
            // 18 is the length of the searched text with its line break, so the replacement runs
            // from the first character of the comment to the end of that line. The package's own
            // signature stays intact; what fails is the second signature, which covers the
            // comment.
            file.replace(at, file.find('\n', at) - at, "version:0.12.0 file:evil");
            // The manifest carries the whole signature file as base64, so the edited file has to
            // be encoded the same way to get as far as the comment check.
            signature = test::base64(file);
        } else if (!c.signature_override.empty()) {
            signature = c.signature_override;
        }
        std::string served = package;
        // Changes one bit and keeps the length, so a comparison of sizes would not notice it.
        if (c.flip_at >= 0)
            served[static_cast<std::size_t>(c.flip_at)] ^= 0x20;
        offer(c.version, signature);
        serve(served);
        // Emptied for each row, or a line logged by an earlier row could satisfy the search.
        test::write_file(log_path(), "");

        QCoro::waitFor(run_update_check(f.app, true));

        // Equality also means that no staging folder is left beside the program's folder.
        EXPECT_EQ(snapshot(root / "prefix"), before);
        EXPECT_THAT(log(), HasSubstr("UPDATE: install failed: " + std::string(c.error) +
                                     " (relaunch helper will self-expire)"));
        EXPECT_EQ(notification(), notification_page_address("Update failed: " + std::string(c.error)));
        // A refusal is not a reason to end: the old version goes on running and polling.
        EXPECT_FALSE(f.shell.exit_code.has_value());
        EXPECT_TRUE(f.state->polling_enabled.get());
    }
}

TEST_F(UpdateCheckTest, APackageWithoutTheProgramOrAnInstallOutsideAReleaseLayoutIsRefused)
{
    const std::string empty = make_package(root, "", false);
    // The signature is genuine for this archive, so the missing program is the one thing left to
    // refuse.
    offer("0.12.0", signer->sign(empty, signed_comment("0.12.0")));
    serve(empty);
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_EQ(snapshot(root / "prefix"), before);
    EXPECT_THAT(log(), HasSubstr("UPDATE: install failed: the package holds no program in lib/quendal"));

    // A program run from a build folder is never replaced, and nothing is downloaded for it.
    write_executable(root / "build/quendal", "dev build\n");
    system.executable = (root / "build/quendal").string();
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    serve(package);
    // The first half of the test has already fetched a package, so the count is compared with this
    // value and not with 0.
    const int requests_before = package_requests();
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_EQ(test::read_file((root / "build/quendal").string()), "dev build\n");
    EXPECT_EQ(package_requests(), requests_before);
    const std::string reason = "this copy of Quendal was not installed from a release package (" +
                               (root / "build/quendal").string() + " is not in a lib/quendal folder)";
    EXPECT_THAT(log(), HasSubstr("UPDATE: this install cannot be updated in place, nothing is downloaded: " + reason));
    EXPECT_EQ(notification(), notification_page_address("Update failed: " + reason));
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

// The system's package (under /usr) is updated by the system's package manager: no run downloads
// it or starts a helper, the log says why once, and every manual check answers why.
TEST_F(UpdateCheckTest, ASystemPackageDownloadsNothingLogsOnceAndAnswersAManualCheck)
{
    // The path does end in lib/quendal, so the layout alone would not rule it out; lying under
    // /usr is what decides.
    system.executable = "/usr/lib/quendal/quendal";
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    serve(package);
    const std::string reason =
        "Quendal was installed as a system package (/usr/lib/quendal); update it through the system's package manager";

    // A manual, an hourly and another manual check within one program run. The log line is due
    // once for all three, the notice for each manual one.
    for (const bool manual : {true, false, true}) {
        // Without this the notice of the first check would still be open when the hourly one is
        // looked at.
        f.shell.windows.clear();
        bool done = false;
        // The lambda captures nothing and takes its values as parameters. Parameters are kept in
        // the coroutine's frame, whereas captures would vanish with the lambda object at the end
        // of this statement, while the task is still waiting.
        spawn_task("update check", [](AppHandle app, bool manual, bool* done) -> QCoro::Task<> {
            co_await run_update_check(app, manual);
            *done = true;
        }(f.app, manual, &done));
        // Lets the hourly check past its wait; the manual ones do not depend on it.
        f.clock.advance(5s);
        ASSERT_TRUE(test::wait_until([&] { return done; }));
        EXPECT_EQ(notification(), manual ? notification_page_address("Update failed: " + reason) : "") << manual;
    }

    EXPECT_EQ(package_requests(), 0);
    EXPECT_TRUE(system.started().empty());
    // Neither a process nor the helper's script: the run stops before anything is prepared for a
    // relaunch.
    EXPECT_FALSE(fs::exists(root / "private" / kRelaunchHelperFile));
    EXPECT_FALSE(f.shell.exit_code.has_value());
    const std::string line = "UPDATE: this install cannot be updated in place, nothing is downloaded: " + reason;
    const std::string text = log();
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line), text.rfind(line)) << "logged more than once in a run";
}

TEST_F(UpdateCheckTest, OlderOrEqualVersionsAreUpToDateAndFetchNoPackage)
{
    // The same version, a lower patch and a lower minor number. 0.9.20 shows that the parts are
    // compared as numbers: 9 is below 11, while as text "0.9" would sort after "0.11".
    for (const std::string version : {"0.11.5", "0.11.4", "0.9.20"}) {
        offer(version, signer->sign(package, signed_comment(version)));
        serve(package);
        QCoro::waitFor(run_update_check(f.app, true));
        // The notice names the running version, not the one the store offered.
        EXPECT_EQ(notification(), notification_page_address("Quendal v0.11.5 is up to date.")) << version;
    }
    EXPECT_EQ(package_requests(), 0);
    EXPECT_THAT(log(), HasSubstr("UPDATE: already on latest version"));
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

TEST_F(UpdateCheckTest, WithAPopupOpenNothingIsArmedOrRequested)
{
    // A call with a popup label counts as having its popup open, and that is what puts the update
    // off.
    f.calls.update("call-1", [](CallRecord& call) { call.popup_label = "popup-1"; });
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    serve(package);

    QCoro::waitFor(run_update_check(f.app, true));

    EXPECT_THAT(log(), HasSubstr("UPDATE deferred: active call (popup open), will retry on the next check"));
    EXPECT_EQ(package_requests(), 0);
    EXPECT_TRUE(system.started().empty());
    EXPECT_FALSE(fs::exists(root / "private" / kRelaunchHelperFile));
    // Deferring is written to the log alone, though this check was a manual one.
    EXPECT_EQ(notification(), "");
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

TEST_F(UpdateCheckTest, APopupThatOpensDuringTheDownloadKeepsTheOldVersionRunning)
{
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    // The handler runs while the package is being fetched, so the popup opens after the run has
    // made its first popup check and before it makes the second.
    f.service.on("GET", kPackagePath, [this](const test::RecordedRequest&) {
        f.calls.update("call-2", [](CallRecord& call) { call.popup_label = "popup-2"; });
        return Reply{.status = 200, .body = QByteArray::fromStdString(package)};
    });

    QCoro::waitFor(run_update_check(f.app, true));

    // The new files are in place all the same; the running process is what stays old until it is
    // started again.
    EXPECT_EQ(test::read_file((install / "quendal").string()), "new program\n");
    EXPECT_THAT(log(), HasSubstr("UPDATE: v0.12.0 installed but a popup opened mid-download, deferring relaunch "
                                 "until the call ends"));
    EXPECT_FALSE(f.shell.exit_code.has_value());
    EXPECT_TRUE(f.state->polling_enabled.get());
    EXPECT_TRUE(system.started().empty());  // no helper is left waiting for a process that stays
}

// Lets a test see when a spawned run has ended, because the flag is set after the awaited run
// returns. The flag belongs to the caller and has to outlive the task; the other arguments are
// copied into the coroutine.
QCoro::Task<> run_and_mark(AppHandle app, bool manual, bool* done)
{
    co_await run_update_check(app, manual);
    *done = true;
}

// Adds the automatic kind of run to the fixture, the one the user has not asked for and whose
// failures are mostly just logged.
class AutomaticUpdateCheckTest : public UpdateCheckTest {
protected:
    // One hourly run: it waits 5 s on the clock first.
    void run_automatic()
    {
        bool done = false;
        // Starts each run with an empty log, so the checks for "checking for updates..." cannot be
        // met by the run before it.
        test::write_file(log_path(), "");
        spawn_task("automatic update check", run_and_mark(f.app, false, &done));
        // Until the clock moves the run is still in its wait and must not have begun to check.
        EXPECT_THAT(log(), Not(HasSubstr("UPDATE: checking for updates...")));
        f.clock.advance(5s);
        ASSERT_TRUE(test::wait_until([&] { return done; }));
        EXPECT_THAT(log(), HasSubstr("UPDATE: checking for updates..."));
    }
};

TEST_F(AutomaticUpdateCheckTest, ADownloadRefusedByANetworkFilterIsShownEvenOnAnHourlyRun)
{
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    // Status 418 is the mark by which a filter's block is told from an ordinary failed download.
    f.service.on("GET", kPackagePath, Reply{.status = 418, .body = "I'm a teapot"});
    run_automatic();
    const std::string notice =
        "Quendal can't auto-update because your network filter (NetFree / TAG / Webchaver) is blocking "
        "releases.example.test. Ask your IT to whitelist releases.example.test/halverin-quendal-releases so "
        "Quendal can stay up to date.";
    // Pins the wording and shows that it follows from the configured store host, not from the
    // address in the manifest.
    EXPECT_EQ(notice, network_filter_notice(kStoreHost));
    EXPECT_EQ(notification(), notification_page_address(notice));
    EXPECT_THAT(log(), HasSubstr("UPDATE: install failed: Download request failed with status code: 418 I'm a "
                                 "teapot (relaunch helper will self-expire)"));
    EXPECT_THAT(log(), HasSubstr("UPDATE: 418/teapot detected, likely NetFree filter blocking GCS download"));
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

TEST_F(AutomaticUpdateCheckTest, OtherOutcomesOfAnHourlyRunShowNothing)
{
    // Up to date, a failed check and a failed download: logged, never shown.
    offer("0.11.5", "c2ln");
    // An equal version ends the run before the package signature is needed, so its content does
    // not matter here.
    run_automatic();
    EXPECT_THAT(log(), HasSubstr("UPDATE: already on latest version"));

    // From here the manifest itself fails; the signature route set by the offer above stays in
    // place.
    f.service.on("GET", kManifestPath, Reply::json(500, "{}"));
    run_automatic();
    EXPECT_THAT(log(), HasSubstr("UPDATE: check failed: the release manifest answered with status code 500 "
                                 "Internal Server Error"));

    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    // Set after offer(), which leaves the package route alone. 404 is an ordinary failure, so no
    // notice is due, unlike 418.
    f.service.on("GET", kPackagePath, Reply{.status = 404, .body = "gone"});
    run_automatic();
    EXPECT_THAT(log(), HasSubstr("UPDATE: install failed: Download request failed with status code: 404 Not Found"));
    EXPECT_TRUE(f.shell.windows.empty());
    // The list of windows alone would miss a notice that was opened and closed again, so the
    // recorded operations are searched too.
    EXPECT_TRUE(std::none_of(f.shell.operations.begin(), f.shell.operations.end(),
                             [](const std::string& op) { return op.find("notification") != std::string::npos; }));
}

TEST_F(UpdateCheckTest, AManualCheckShowsWhatWentWrong)
{
    // A login page sent with status 200 passes as a successful answer, and its body is what gives
    // it away. No signature is served here, and the message shows that the JSON is judged before
    // the signature.
    f.service.on("GET", kManifestPath, Reply::json(200, "<html>captive portal</html>"));
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_EQ(notification(),
              notification_page_address("Update check failed: the release manifest is not a JSON object"));

    // A key that does not parse stops the run before anything is fetched, and tells nobody.
    f.shell.windows.clear();
    // Forgets the request made above, so that the empty list further down speaks for the second
    // run.
    f.service.clear_requests();
    f.context.update_pubkey = "bm90IGEga2V5";
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_THAT(log(), HasSubstr("UPDATE: builder failed: update public key is not a two-line minisign key"));
    EXPECT_TRUE(f.service.requests().empty());
    // A broken key is logged but not shown, even on a manual check.
    EXPECT_EQ(notification(), "");
}

TEST_F(UpdateCheckTest, WithoutAnExecutablePathNothingIsDownloaded)
{
    // Models a system that cannot tell where the running program lies. There is then no folder to
    // replace, so the run stops before the download.
    system.executable.reset();
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    serve(package);
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_THAT(log(), HasSubstr("UPDATE: this install cannot be updated in place, nothing is downloaded: the "
                                 "program's own file could not be found"));
    EXPECT_EQ(package_requests(), 0);
    EXPECT_TRUE(system.started().empty());
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

// The program ends for an update only with a helper alive to start the new version; without one it
// keeps running the old version rather than leave calls ringing with no popup.
TEST_F(UpdateCheckTest, WithoutAHelperRunningTheProgramDoesNotEnd)
{
    // One way in which the helper cannot be started, with the log line it leaves.
    struct Failure {
        const char* name;
        std::string temp_dir;
        // When set, the scripted system refuses to start a process and gives this text as the
        // reason.
        std::optional<std::string> start_fails;
        const char* line;
    };
    // The first case fails while the script is written, the second when the written script is to
    // be started. The outcome must be the same for both.
    const std::vector<Failure> failures = {
        {"no private folder", "", std::nullopt,
         "UPDATE: failed to write relaunch helper .bat: no private temporary folder"},
        {"helper not started", (root / "private").string(), "no such program",
         "UPDATE: failed to spawn relaunch helper: no such program"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // The round before has installed the new version, so the old program is put back. The
        // running version in the context is still 0.11.5, and the same release time and version
        // are accepted a second time, so the offer counts again.
        fs::remove_all(install);
        write_executable(install / "quendal", "old program\n");
        system.temp_dir = failure.temp_dir;
        system.start_fails = failure.start_fails;
        offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
        serve(package);
        test::write_file(log_path(), "");

        QCoro::waitFor(run_update_check(f.app, true));

        // The install comes before the helper, so the new files are on disk although the old
        // program goes on running.
        EXPECT_EQ(test::read_file((install / "quendal").string()), "new program\n");
        EXPECT_THAT(log(), HasSubstr(failure.line));
        EXPECT_THAT(log(), HasSubstr("UPDATE: v0.12.0 installed, but no relaunch helper runs; this version keeps "
                                     "running until the next start"));
        EXPECT_FALSE(f.shell.exit_code.has_value());
        EXPECT_TRUE(f.state->polling_enabled.get());
    }
}

// A failed download leaves no helper behind: none was started for it.
TEST_F(UpdateCheckTest, AFailedDownloadStartsNoHelper)
{
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    f.service.on("GET", kPackagePath, Reply{.status = 503, .body = "busy"});
    QCoro::waitFor(run_update_check(f.app, true));
    // One request means that the failed download was not repeated within the run.
    EXPECT_EQ(package_requests(), 1);
    EXPECT_EQ(notification(), notification_page_address("Update failed: Download request failed with status code: "
                                                        "503 Service Unavailable"));
    EXPECT_TRUE(system.started().empty());
    EXPECT_FALSE(fs::exists(root / "private" / kRelaunchHelperFile));
}

// The demo service stands in for the release store: the demo program's check finds itself current.
TEST_F(UpdateCheckTest, TheDemoReleaseManifestNamesTheRunningVersion)
{
    const test::ReleaseSigner demo_signer;
    test::install_release_route(f.service, QByteArray(kVersion.data(), static_cast<qsizetype>(kVersion.size())),
                                demo_signer);
    // Key, address and running version are all switched to the demo's. The fixture's own key would
    // refuse the demo's signature.
    f.context.update_pubkey = demo_signer.configured_public_key();
    f.context.update_endpoint = f.service.origin().toStdString() + test::kReleaseManifestPath;
    // The manifest is made from the same constant, so both versions are equal whatever the
    // constant says. It has to be a valid version, since the result is used without a check.
    f.context.semantic_version = *parse_semantic_version(std::string(kVersion));

    QCoro::waitFor(run_update_check(f.app, true));

    EXPECT_THAT(log(), HasSubstr("UPDATE: already on latest version"));
    EXPECT_EQ(notification(), notification_page_address("Quendal v" + std::string(kVersion) + " is up to date."));
}

// Whoever answers for the release store cannot make up a manifest: it must carry the release key's
// signature beside it and a release time.
TEST_F(UpdateCheckTest, AManifestWithoutAValidSignatureOrReleaseTimeIsRefused)
{
    // Builds the text without publishing it, so that a row can serve one manifest and sign
    // another. An empty time leaves the field out altogether, which is reported differently from a
    // time that cannot be read.
    const auto manifest_of = [this](const std::string& released) {
        nlohmann::json manifest = {{"version", "0.12.0"},
                                   {"platforms",
                                    {{update_platform_key(),
                                      {{"url", f.service.origin().toStdString() + kPackagePath},
                                       {"signature", signer->sign(package, signed_comment("0.12.0"))}}}}}};
        if (!released.empty())
            manifest["released"] = released;
        return manifest.dump();
    };
    const std::string genuine = manifest_of(kReleased);
    // One answer of the store: the manifest, the signature beside it, and the error expected for
    // the pair.
    struct Case {
        const char* name;
        std::string served;        // the manifest served
        std::string signed_bytes;  // what the signature beside it was made over; empty: none served
        // Null when no signature file is served; the status then goes out with a plain text body.
        const test::MinisignSigner* by;
        int signature_status;
        std::string error;
    };
    // 404 means that the manifest is not signed, while 503 is reported as a signature that could
    // not be had. The altered manifest is the genuine one with a later release time. A time
    // without an offset does not name one moment, so it is refused although the signature over it
    // is valid.
    const std::vector<Case> cases = {
        {"unsigned", genuine, "", nullptr, 404, "the release manifest is not signed"},
        {"signature unavailable", genuine, "", nullptr, 503,
         "the release manifest's signature answered with status code 503 Service Unavailable"},
        {"signed by another key", genuine, genuine, other, 200,
         "the release manifest's signature is not valid: package was signed with another key"},
        {"changed after signing", manifest_of("2099-01-01T00:00:00Z"), genuine, signer, 200,
         "the release manifest's signature is not valid: signature verification failed"},
        {"no release time", manifest_of(""), manifest_of(""), signer, 200,
         "the release manifest carries no release time"},
        {"release time without offset", manifest_of("2023-11-13T22:13:20"), manifest_of("2023-11-13T22:13:20"), signer,
         200, "the release manifest's release time is not valid: \"2023-11-13T22:13:20\""},
    };
    serve(package);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.service.on("GET", kManifestPath, Reply::json(200, QByteArray::fromStdString(c.served)));
        // The signature is made over signed_bytes and not over what is served; the two differ in
        // the row that was changed after signing.
        f.service.on("GET", kManifestSignaturePath,
                     Reply{.status = c.signature_status,
                           .body = c.by ? QByteArray::fromStdString(c.by->signature_file(c.signed_bytes, "file:x"))
                                        : QByteArray("no such file")});
        f.shell.windows.clear();

        QCoro::waitFor(run_update_check(f.app, true));

        EXPECT_THAT(log(), HasSubstr("UPDATE: check failed: " + c.error));
        EXPECT_EQ(notification(), notification_page_address("Update check failed: " + c.error));
    }
    EXPECT_EQ(package_requests(), 0);
    // A refused manifest leaves no trace. If the altered one with its release time in 2099 were
    // remembered, genuine manifests released before then would be refused as older.
    EXPECT_FALSE(fs::exists(release_seen_path(f.state->data_dir)));
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

// A store that answers with an older signed manifest (replayed from an earlier release) cannot hold
// the program back: the newest release time accepted is kept in the data folder.
TEST_F(UpdateCheckTest, AReplayedOlderManifestIsRefused)
{
    // The version is the running one, so this run just checks the manifest and notes its release
    // time.
    offer("0.11.5", "c2ln", "2023-11-13T22:13:20Z");
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_EQ(notification(), notification_page_address("Quendal v0.11.5 is up to date."));
    const auto seen = read_release_seen(release_seen_path(f.state->data_dir));
    ASSERT_TRUE(seen);
    // 1'699'913'600 is 2023-11-13T22:13:20Z in seconds since 1970. The fixture's clock stands at
    // 1'700'000'000, which is 86'400 seconds or one day later, and is stored as the time of the
    // check.
    EXPECT_EQ(seen->released_at, 1'699'913'600);
    EXPECT_EQ(seen->version, "0.11.5");
    EXPECT_EQ(seen->verified_at, 1'700'000'000);

    // An older manifest, whatever it offers, is refused and remembers nothing.
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")), "2023-11-13T22:13:19Z");
    serve(package);
    // The offered version is newer and properly signed; a release time one second earlier is
    // enough to refuse it.
    QCoro::waitFor(run_update_check(f.app, true));
    // The times are written in a normalised form: the "Z" of the manifest comes out as "+00:00".
    const std::string error =
        "the release manifest (released 2023-11-13T22:13:19+00:00) is older than one already "
        "seen (released 2023-11-13T22:13:20+00:00)";
    EXPECT_THAT(log(), HasSubstr("UPDATE: check failed: " + error));
    EXPECT_EQ(notification(), notification_page_address("Update check failed: " + error));
    EXPECT_EQ(package_requests(), 0);
    EXPECT_EQ(read_release_seen(release_seen_path(f.state->data_dir))->released_at, 1'699'913'600);

    // The same manifest again (an offset that names the same moment) is still accepted.
    offer("0.11.5", "c2ln", "2023-11-14T00:13:20+02:00");
    // The last notice is an error by now; clearing it makes sure that the next one comes from the
    // new run.
    f.shell.windows.clear();
    // 00:13:20 on the 14th at +02:00 is 22:13:20 UTC on the 13th, the very time remembered. An
    // equal time passes; an earlier one does not.
    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_EQ(notification(), notification_page_address("Quendal v0.11.5 is up to date."));
    EXPECT_EQ(snapshot(root / "prefix"), before);
}

TEST_F(UpdateCheckTest, APackageOlderThanTheNewestVersionSeenIsRefused)
{
    // The remembered release time is earlier than the manifest's, so the manifest itself is
    // accepted. The remembered version 0.13.0 is then what stops 0.12.0, which is newer than the
    // running 0.11.5.
    ASSERT_TRUE(write_release_seen(release_seen_path(f.state->data_dir),
                                   {.released_at = 1'699'000'000, .version = "0.13.0", .verified_at = 1'699'000'000}));
    offer("0.12.0", signer->sign(package, signed_comment("0.12.0")));
    serve(package);

    QCoro::waitFor(run_update_check(f.app, true));

    const std::string error = "the package's version 0.12.0 is older than version 0.13.0 already seen";
    // Reported as a failed install and not as a failed check, because the manifest had already
    // passed.
    EXPECT_THAT(log(), HasSubstr("UPDATE: install failed: " + error));
    EXPECT_EQ(notification(), notification_page_address("Update failed: " + error));
    EXPECT_EQ(snapshot(root / "prefix"), before);
    EXPECT_TRUE(system.started().empty());
    // The newer release time is kept; the higher version seen is not lowered.
    const auto seen = read_release_seen(release_seen_path(f.state->data_dir));
    ASSERT_TRUE(seen);
    // Time and version move forward separately: the time rises to that of the accepted manifest,
    // while the version stays at the highest one seen.
    EXPECT_EQ(seen->released_at, 1'699'913'600);
    EXPECT_EQ(seen->version, "0.13.0");
}

// One update run at a time: a click or the hourly check while one runs is told so and does nothing.
TEST_F(UpdateCheckTest, ASecondRunWhileOneRunsIsToldAndDoesNothing)
{
    // The first run's manifest is slow to come: the others arrive while it waits.
    const std::string manifest =
        nlohmann::json{{"version", "0.11.5"}, {"released", kReleased}, {"platforms", nlohmann::json::object()}}.dump();
    // Sets both routes. The manifest route is then replaced by a delayed answer with the same
    // bytes, so the signature still fits.
    publish(manifest, *signer);
    Reply slow = Reply::json(200, QByteArray::fromStdString(manifest));
    slow.delay = 3s;
    f.service.on("GET", kManifestPath, slow);

    bool first_done = false;
    spawn_task("first update check", run_and_mark(f.app, true, &first_done));
    // The request has arrived, so the first run is under way and waiting for its answer before a
    // second one is tried.
    ASSERT_TRUE(test::wait_until([&] { return !f.service.requests_to(kManifestPath).empty(); }));

    QCoro::waitFor(run_update_check(f.app, true));
    EXPECT_EQ(notification(), notification_page_address("An update check is already running"));
    bool hourly_done = false;
    spawn_task("hourly update check", run_and_mark(f.app, false, &hourly_done));
    // The hourly run sits out its five seconds first and finds the other run after that.
    f.clock.advance(5s);
    ASSERT_TRUE(test::wait_until([&] { return hourly_done; }));
    // Shows that the runs did overlap; had the first one ended early, the checks above would prove
    // nothing.
    EXPECT_FALSE(first_done);
    // Two lines, one for the manual and one for the hourly attempt. The notice is for the manual
    // one, the log for both.
    EXPECT_EQ(test::log_messages(f.data_dir.path(), "UPDATE: An update"),
              std::vector<std::string>(2, "UPDATE: An update check is already running"));

    ASSERT_TRUE(test::wait_until([&] { return first_done; }));
    // The two turned away did not ask for the manifest, so the request of the first run is the
    // single one.
    EXPECT_EQ(f.service.requests_to(kManifestPath).size(), 1u);
    EXPECT_EQ(notification(), notification_page_address("Quendal v0.11.5 is up to date."));
    // Once it has ended, the next check runs.
    QCoro::waitFor(run_update_check(f.app, true));
    // A second request shows that the finished run no longer blocks new ones.
    EXPECT_EQ(f.service.requests_to(kManifestPath).size(), 2u);
}

// An install cut off (the process ended mid-update) leaves its staging folder beside the program's
// folder; the next start removes it, and nothing else.
TEST_F(UpdateCheckTest, TheFoldersOfInterruptedUpdatesAreRemovedAtStart)
{
    const fs::path lib = root / "prefix/lib";
    // A staging folder as an update leaves it, with a nested tree, so the removal has to go down
    // into it.
    write_executable(lib / ".quendal-update-Ab12Cd/tree/lib/quendal/quendal", "half unpacked\n");
    test::write_file((lib / ".quendal-update-Ab12Cd/package.tar.gz").string(), "partial");
    fs::create_directories(root / "elsewhere");
    test::write_file((root / "elsewhere/keep.txt").string(), "not ours\n");
    // A link whose name fits the staging pattern but which points outside lib. Neither the link
    // nor the folder behind it may be removed.
    fs::create_directory_symlink(root / "elsewhere", lib / ".quendal-update-link");
    test::write_file((lib / "other-program.txt").string(), "kept\n");

    remove_stale_update_folders(f.app);

    EXPECT_FALSE(fs::exists(lib / ".quendal-update-Ab12Cd"));
    EXPECT_TRUE(fs::is_symlink(lib / ".quendal-update-link"));
    EXPECT_EQ(test::read_file((root / "elsewhere/keep.txt").string()), "not ours\n");
    EXPECT_EQ(test::read_file((lib / "other-program.txt").string()), "kept\n");
    EXPECT_EQ(test::read_file((install / "quendal").string()), "old program\n");
    // The whole list is compared, so a line about the link or any other removal would fail the
    // test.
    EXPECT_EQ(test::log_messages(f.data_dir.path(), "UPDATE: removed"),
              std::vector<std::string>{"UPDATE: removed the folder of an interrupted update: " +
                                       (lib / ".quendal-update-Ab12Cd").string()});

    // A program outside a release layout has no such folders to look for.
    system.executable = "/usr/lib/quendal/quendal";
    // The executable now lies under /usr, so the folder beside the old install is not searched and
    // the link is still there afterwards.
    remove_stale_update_folders(f.app);
    EXPECT_TRUE(fs::is_symlink(lib / ".quendal-update-link"));
}

TEST(NotificationWindowTest, ThePageCarriesTheMessageEscapedAndTheWindowIsReplaced)
{
    // The message holds characters special to HTML and to addresses. The apostrophe becomes
    // "&#39;" and then "&%2339;"; with the steps the other way round that "#" would stay bare and
    // start the fragment of the data address, cutting the page off there.
    const std::string page = notification_page_address("a<b & c's #1 at 100%");
    // The entities first; then every "%" and "#" percent-encoded, the entity's own "#" too.
    EXPECT_THAT(page, HasSubstr("font-size:13px'>a&lt;b &amp; c&%2339;s %231 at 100%25</p>"));
    EXPECT_TRUE(page.starts_with("data:text/html,<html><body style='font-family:Montserrat,Segoe UI,sans-serif;"));
    EXPECT_TRUE(page.ends_with("OK</button></p></div></body></html>"));

    test::RecordingShell shell;
    // Just the shell is set, so showing a notice must not depend on any other part of the app.
    AppHandle app;
    app.shell = &shell;
    show_notification_window(app, "first");
    show_notification_window(app, "second");
    // The windows are kept by label, so one entry is the most there can be; the page below tells
    // which message it holds.
    ASSERT_EQ(shell.windows.count(kNotificationLabel), 1u);
    const auto& spec = shell.windows.at(kNotificationLabel).spec;
    EXPECT_EQ(spec.page, notification_page_address("second"));
    EXPECT_EQ(spec.title, "Halverin Quendal");
    EXPECT_EQ(spec.inner_size.width, 300);
    EXPECT_EQ(spec.inner_size.height, 140);
    EXPECT_FALSE(spec.resizable);
    EXPECT_TRUE(spec.decorations);
    EXPECT_TRUE(spec.center);
    // The first window is closed and a new one made in its place.
    EXPECT_THAT(shell.operations, ::testing::Contains("close notification"));
}

}  // namespace
}  // namespace quendal
