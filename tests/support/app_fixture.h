#pragma once

#include <memory>

#include "calls/call_records.h"
#include "context/application_context.h"
#include "core/app_handle.h"
#include "core/app_state.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal::test {

// An application handle over fakes at the seams: a recording shell, a virtual clock, a fresh data
// folder, build settings of its own whose service is a loopback fake of this fixture alone, and a
// signed-in session with token "tok" unless `signed_in` is false.
struct AppFixture {
    explicit AppFixture(bool signed_in = true);

    TempDataDir data_dir;
    RecordingShell shell;
    ManualClock clock;
    FakeService service;
    ApplicationContext context;
    std::unique_ptr<AppState> state;
    CallRegistry calls;
    AppHandle app;

    void sign_in(const std::string& token = "tok");
    void sign_out();
};

}  // namespace quendal::test
