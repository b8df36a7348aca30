// The fake service as a program, so that scripts/run and the end-to-end tests can point the real
// program at it. Prints the base address it serves on its first line and serves the demo account.
#include <cstdio>

#include <QCoreApplication>

#include "tests/fake_service/demo_service.h"
#include "tests/fake_service/fake_service.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const quint16 port = argc > 1 ? static_cast<quint16>(QByteArray(argv[1]).toUInt()) : 0;
    quendal::test::FakeService service;
    if (!service.listen(port)) {
        std::fprintf(stderr, "fake service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // The program sends the client key of its build; a test build may take it from the environment.
    quendal::test::install_demo_routes(service, qgetenv("QUENDAL_CLIENT_KEY"));
    std::printf("FAKE SERVICE listening on %s\n", service.base_url().constData());
    std::printf("FAKE SERVICE sign in as %s with the password %s, or as %s through the demo provider\n",
                quendal::test::kDemoAccount, quendal::test::kDemoPassword, quendal::test::kDemoProviderAccount);
    std::fflush(stdout);
    return app.exec();
}
