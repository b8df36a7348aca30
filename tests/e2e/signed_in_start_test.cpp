#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal {
namespace {

// The real program started with a saved session connects its call stream with the session token and
// keeps a standby popup ready for the first call.
TEST(SignedInStartTest, AResumedProgramConnectsItsStreamAndReadiesAStandby)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    test::SignedInHome home("e2e-start-" + std::to_string(::getpid()) + "@example.com", "tok-start");
    ASSERT_TRUE(home.vault_ready());
    test::accept_stream(service, home.token());

    test::Program program(home.path(), {test::service_address(service)});
    program.start();
    ASSERT_TRUE(test::wait_until([&] { return !service.websockets().empty(); }, std::chrono::seconds(60)))
        << home.log() << program.output();
    EXPECT_TRUE(
        test::wait_until([&] { return home.logged("POOL: spawned standby popup-pool-"); }, std::chrono::seconds(60)))
        << home.log();
    EXPECT_TRUE(home.logged("APP: resuming with saved session")) << home.log();
    EXPECT_FALSE(home.logged("tok-start")) << "the session token reached the log";
}

}  // namespace
}  // namespace quendal
