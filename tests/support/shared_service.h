#pragma once

#include "tests/fake_service/fake_service.h"

namespace quendal::test {

// The program reads its service address once per process (QUENDAL_SERVICE_BASE_URL in a test
// build), so each test process has one fake service on a port the system picked, started before
// any test runs. A test takes it with `service()`, which forgets earlier routes and requests.
FakeService& service();

// Starts the shared service and points the environment at it. Called by the tests' main().
void start_shared_service();

}  // namespace quendal::test
