// The fake service as a program, so that scripts/run and the end-to-end tests can point the real
// program at it. Prints the base address it serves on its first line, serves the demo account, its
// calls and the release manifest (naming the program's own version, so that its update check asks no
// outside host), and rings a demo call for each line on its standard input.
//
//   quendal-fake-service [port] [--ring-every SECONDS] [--saved-session PATH]
//
// --saved-session writes, before serving, the "session.json" of a demo session that the service
// accepts, so that a program started with it is signed in without anyone typing.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "context/identity.h"
#include "tests/fake_service/demo_calls.h"
#include "tests/fake_service/demo_service.h"
#include "tests/fake_service/fake_service.h"
#include "tests/fake_service/fake_xsi.h"

int main(int argc, char** argv)
{
    using namespace quendal::test;
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addPositionalArgument("port", "Port on 127.0.0.1 (default: any free one)");
    options.addOption({"ring-every", "Seconds between demo calls (0: only on Enter)", "seconds", "30"});
    options.addOption({"saved-session", "Write a signed-in demo session to this file", "path"});
    options.process(app);
    const QStringList positional = options.positionalArguments();
    const quint16 port = positional.isEmpty() ? 0 : static_cast<quint16>(positional.front().toUInt());

    FakeService service;
    FakeXsi xsi(kDemoAccount);
    if (!service.listen(port) || !xsi.listen()) {
        std::fprintf(stderr, "fake service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    DemoSessions sessions;
    // The program sends the client key of its build; a test build may take it from the environment.
    install_demo_routes(service, DemoAccount{.client_key = qgetenv("QUENDAL_CLIENT_KEY"),
                                             .xsi_base_url = xsi.base_url(),
                                             .sessions = &sessions});
    // The demo's release manifest is signed with a key made for this run: the program takes its
    // public key from the line printed below.
    const ReleaseSigner release_signer;
    install_release_route(service,
                          QByteArray(quendal::kVersion.data(), static_cast<qsizetype>(quendal::kVersion.size())),
                          release_signer);
    if (options.isSet("saved-session")) {
        const auto error =
            write_private_file(options.value("saved-session"), demo_saved_session(sessions.issue(), xsi.base_url()));
        if (!error.empty()) {
            std::fprintf(stderr, "fake service: cannot write the saved session: %s\n", error.c_str());
            return 1;
        }
    }
    DemoCalls calls(service, xsi, sessions,
                    DemoCallTimes{.ring_every = std::chrono::seconds(options.value("ring-every").toUInt())});
    calls.set_narrator([](const QByteArray& line) {
        std::fprintf(stderr, "DEMO: %s\n", line.constData());
        std::fflush(stderr);
    });
    calls.ring_on_lines_from(0);

    std::printf("FAKE SERVICE listening on %s\n", service.base_url().constData());
    std::printf("FAKE SERVICE call control at %s\n", xsi.base_url().constData());
    std::printf("FAKE SERVICE release key %s\n", release_signer.configured_public_key().c_str());
    std::printf("FAKE SERVICE sign in as %s with the password %s, or as %s through the demo provider\n", kDemoAccount,
                kDemoPassword, kDemoProviderAccount);
    std::fflush(stdout);
    return app.exec();
}
