#pragma once

#include <QByteArray>

#include "tests/fake_service/fake_service.h"

namespace quendal::test {

// The demo account of the fake service as a program: "demo@example.com" with the password "demo"
// signs in with a password, "oauth@example.com" through the demo identity provider.
inline constexpr const char* kDemoAccount = "demo@example.com";
inline constexpr const char* kDemoPassword = "demo";
inline constexpr const char* kDemoProviderAccount = "oauth@example.com";

// The origin of the program's pages, which the status poll comes from.
inline constexpr const char* kPageOrigin = "quendal://localhost";

// Answers "auth/check", "auth", the provider pages "oauth/google" and "oauth/microsoft" and the
// status route "oauth/status/{request id}" like the real service. The sign-in routes refuse a request
// without the client header `client_key` (when it is not empty); the provider pages and the status
// route are reached from the browser and the page, which do not carry it.
void install_demo_routes(FakeService& service, const QByteArray& client_key);

}  // namespace quendal::test
