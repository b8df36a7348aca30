/*
 * Runs the real program against a fake service on loopback and checks what its startup probes send
 * and write to the log. The fake service must listen and have its health route set before the
 * program starts, because the probes go out with the stream. The test then waits for the summary
 * line and checks the per-host lines and the recorded request.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "tests/support/loopback_probes.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal {
namespace {

// The real program probes its outside hosts when its stream starts: plain HEAD requests, the
// service's health route among them, one log line per host and a summary line.
TEST(ReachabilityProbeE2eTest, TheStreamsStartProbesTheHostsAndLogsTheSummary)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    test::Reply unavailable;
    // An error status still counts as an answer: the log must show =503 for this host, not
    // BLOCKED.
    unavailable.status = 503;
    service.on("HEAD", "/v1/quendal/health", unavailable);
    test::SignedInHome home("e2e-probe-" + std::to_string(::getpid()) + "@example.com", "tok-probe");
    ASSERT_TRUE(home.vault_ready());
    test::accept_stream(service, home.token());

    test::Program program(home.path(), {test::service_address(service)});
    program.start();
    ASSERT_TRUE(test::wait_until([&] { return home.logged("REACHABILITY_PROBE summary: "); }, std::chrono::seconds(60)))
        << home.log() << program.output();

    const std::string here = service.origin().mid(7).toStdString();
    const std::string closed = test::kClosedLoopbackHost;
    const std::string blocked = closed + "=BLOCKED(connect_failed)";
    EXPECT_TRUE(home.logged("REACHABILITY_PROBE summary: " + here + "=503 | " + blocked + " | " + blocked + " | " +
                            blocked + " | " + blocked))
        << home.log();
    // The expected text stops at ms= because the duration differs from run to run.
    EXPECT_TRUE(home.logged("REACHABILITY_PROBE domain=" + here + " status=503 ms=")) << home.log();
    EXPECT_TRUE(home.logged("REACHABILITY_PROBE domain=" + closed + " status=BLOCKED err=connect_failed ms="))
        << home.log();

    const auto probes = service.requests_to("/v1/quendal/health");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].method, "HEAD");
    EXPECT_TRUE(probes[0].header("x-quendal-client").isEmpty()) << "a probe is a plain request";
    EXPECT_TRUE(probes[0].header("authorization").isEmpty());
    EXPECT_FALSE(home.logged("tok-probe")) << "the session token reached the log";
}

}  // namespace
}  // namespace quendal
