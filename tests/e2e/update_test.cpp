/*
 * Takes the built program through a whole update inside a temporary home. The test lays out an
 * installed copy and a packed replacement, signs the package and its manifest with a fresh key,
 * and serves both from a local store. The program learns the store's address and the public key
 * from its environment, so both must exist before it starts. After that the test just watches: the
 * exit code, the log, the replaced executable and the marker file that the new version leaves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <nlohmann/json.hpp>

#include "maintenance/update_manifest.h"
#include "tests/support/minisign_signer.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each path serves as the store's route and as the tail of a URL given to the program, so the two
// uses cannot drift apart.
constexpr const char* kManifestPath = "/halverin-quendal-releases/latest.json";
constexpr const char* kPackagePath = "/halverin-quendal-releases/quendal-0.12.0-linux.tar.gz";

// The real program, installed as a release package lays it out, finds a signed newer release on a
// loopback store at its first automatic check, installs it, ends, and its relaunch helper starts the
// new version once it is gone.
TEST(UpdateEndToEndTest, TheProgramInstallsASignedReleaseEndsAndTheNewVersionStarts)
{
    test::TempHome home;
    const fs::path prefix = fs::path(home.path()) / "prefix";
    const fs::path installed = prefix / "lib/quendal/quendal";
    fs::create_directories(installed.parent_path());
    // The update overwrites the executable it runs from, so the test works on a copy and the
    // build's own binary stays as it was.
    fs::copy_file(QUENDAL_BINARY, installed);

    // The new version only says that it was started.
    const fs::path tree = fs::path(home.path()) / "package-tree";
    const fs::path new_program = tree / "lib/quendal/quendal";
    fs::create_directories(new_program.parent_path());
    test::write_file(new_program.string(), "#!/bin/sh\necho started > \"$HOME/new-version-started\"\n");
    // The archive carries file modes along, so the execute bit set here is what lets the unpacked
    // script start.
    fs::permissions(new_program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path archive = fs::path(home.path()) / "package.tar.gz";
    QProcess tar;
    // With -C and "." the entries are relative to the tree, so the program is packed as
    // ./lib/quendal/quendal, without the temporary folder's path.
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-czf"), QString::fromStdString(archive.string()), QStringLiteral("-C"),
               QString::fromStdString(tree.string()), QStringLiteral(".")});
    ASSERT_TRUE(tar.waitForFinished(30'000) && tar.exitCode() == 0);
    const std::string package = test::read_file(archive.string());

    test::MinisignSigner signer;
    ASSERT_TRUE(signer.ok());
    test::FakeService store;
    ASSERT_TRUE(store.listen());
    // The platform key comes from the program's own code, so the entry fits whichever machine runs
    // the test. The signature covers the same package bytes that the store serves below.
    const nlohmann::json manifest = {
        {"version", "0.12.0"},
        {"released", "2026-01-01T00:00:00Z"},
        {"platforms",
         {{update_platform_key(),
           {{"url", store.origin().toStdString() + kPackagePath},
            {"signature",
             signer.sign(package, "timestamp:1 file:" + update_archive_name("0.12.0") + " version:0.12.0")}}}}}};
    store.on("GET", kManifestPath, test::Reply::json(200, QByteArray::fromStdString(manifest.dump())));
    // The manifest is dumped once to be served and once to be signed. Both dumps give the same
    // bytes, as the object is not changed in between.
    store.on(
        "GET", QByteArray(kManifestPath) + ".minisig",
        test::Reply{.status = 200,
                    .body = QByteArray::fromStdString(signer.signature_file(manifest.dump(), "file:latest.json"))});
    store.on("GET", kPackagePath, test::Reply{.status = 200, .body = QByteArray::fromStdString(package)});

    test::Program program(home.path(), {{"QUENDAL_RELEASE_MANIFEST_URL", store.origin().toStdString() + kManifestPath},
                                        {"QUENDAL_UPDATE_PUBKEY", signer.configured_public_key()}});
    program.use_executable(installed.string());
    program.start();

    const auto code = program.wait_for_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after installing the update";
    EXPECT_EQ(*code, 0);
    // Read after the exit, so the log holds everything the program wrote up to its end.
    const std::string log = test::read_file(home.data_dir() + "/quendal.log");
    EXPECT_THAT(log, HasSubstr("UPDATE: new version available: 0.12.0"));
    EXPECT_THAT(log, HasSubstr("UPDATE: post-update relaunch helper armed"));
    EXPECT_THAT(log, HasSubstr("UPDATE: v0.12.0 installed, exiting; armed helper will relaunch"));
    EXPECT_EQ(test::read_file(installed.string()), test::read_file(new_program.string()));

    const fs::path started = fs::path(home.path()) / "new-version-started";
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(started); }, 120s)) << "the helper did not start it";
    // The helper removed its file from the private runtime folder.
    EXPECT_TRUE(test::wait_until(
        [&] { return !fs::exists(fs::path(home.path()) / "runtime/quendal/quendal_post_update_relaunch.bat"); }, 30s));
}

}  // namespace
}  // namespace quendal
