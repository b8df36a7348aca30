#include "tests/support/shared_service.h"

#include <cstdio>
#include <cstdlib>

namespace quendal::test {

namespace {

// Returns a reference to the pointer itself, so `start_shared_service` can fill it in.
FakeService*& instance()
{
    static FakeService* service = nullptr;
    return service;
}

}  // namespace

void start_shared_service()
{
    auto*& service = instance();
    if (service)
        return;
    service = new FakeService();
    if (!service->listen()) {
        std::fprintf(stderr, "test: the shared fake service cannot listen on loopback\n");
        std::abort();
    }
    ::setenv("QUENDAL_SERVICE_BASE_URL", service->base_url().constData(), 1);
}

FakeService& service()
{
    start_shared_service();
    // Each call resets, so routes set up through an earlier call in the same test are lost; keep
    // the reference instead.
    instance()->reset();
    return *instance();
}

}  // namespace quendal::test
