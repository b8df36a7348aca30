/*
 * Wires an application handle to the fixture's own fakes, so code that takes the handle works on
 * state the test can inspect. Signing in or out sets or clears the session in that state and
 * nothing else.
 */
#include "tests/support/app_fixture.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_probes.h"

namespace quendal::test {

// `state` is built from `data_dir` and `clock`, so both must stay declared before it in the
// struct.
AppFixture::AppFixture(bool signed_in)
    : state(std::make_unique<AppState>(data_dir.path(), std::nullopt, clock.unix_seconds(), 0))
{
    app.state = state.get();
    app.calls = &calls;
    app.shell = &shell;
    app.clock = &clock;
    EXPECT_TRUE(service.listen()) << "the fake service cannot listen on loopback";
    context.settings = build_settings();
    context.settings.service_base_url = service.base_url().toStdString();
    keep_probes_on_loopback(context.settings);
    app.context = &context;
    if (signed_in)
        sign_in();
}

void AppFixture::sign_in(const std::string& token)
{
    Session s;
    s.session_token = token;
    s.user_id = "user@example.com";
    s.extension = "201";
    s.group_id = "g1";
    s.xsi_user_id = "user@example.com";
    s.xsi_base_url = "https://xsi.example.com/com.broadsoft.xsi-actions";
    s.expires_at = "2030-01-01T00:00:00Z";
    state->session.set(s);
}

void AppFixture::sign_out()
{
    state->session.set(std::nullopt);
}

}  // namespace quendal::test
