#pragma once

#include <memory>
#include <string>

#include "calls/call_records.h"
#include "context/application_context.h"
#include "core/app_handle.h"
#include "core/app_state.h"
#include "tests/fake_service/fake_service.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/temp_data_dir.h"

namespace quendal::test {

// The peers of call control on loopback sockets: the service with its "xsi/proxy" relay and the
// XSI server, plus a handle whose settings point at them. With `through_proxy` the XSI server's
// host is the known call-control host, so requests take the service's proxy; otherwise it is some
// other host and requests go straight to it.
struct XsiPeers {
    explicit XsiPeers(bool through_proxy);

    // A signed-in session of the fake XSI's user; an empty password is an OAuth sign-in.
    Session session(const std::string& password = "s3cret") const;
    void sign_in(const std::string& password = "s3cret");
    AppHandle handle() { return AppHandle{.state = &state, .calls = &calls, .context = &context}; }
    // The local log so far.
    std::string log() const;

    TempDataDir data_dir;
    FakeService service;
    FakeXsi xsi;
    ApplicationContext context;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    CallRegistry calls;
};

}  // namespace quendal::test
