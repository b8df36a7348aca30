#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calls/call_records.h"
#include "calls/call_state_commands.h"
#include "calls/calls_list_entry.h"
#include "calls/popup_close_rules.h"
#include "calls/stream_tracker.h"
#include "context/application_context.h"
#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/loopback_probes.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal::test {

// The call road's parts against a recording shell, a virtual clock, a fresh data folder and a
// loopback fake service of this test alone, signed in with the token "tok".
class CallRoadTest : public ::testing::Test {
protected:
    CallRoadTest() : state(data_dir.path(), signed_in(), clock.unix_seconds(), 0)
    {
        EXPECT_TRUE(service.listen()) << "the fake service cannot listen on loopback";
        context.settings = build_settings();
        context.settings.service_base_url = service.base_url().toStdString();
        keep_probes_on_loopback(context.settings);
        // Every test states the settings it relies on; without a file the defaults would apply.
        settings(nlohmann::json::object());
    }

    static Session signed_in()
    {
        Session session;
        session.session_token = "tok";
        return session;
    }

    AppHandle app()
    {
        return AppHandle{.state = &state, .calls = &calls, .shell = &shell, .clock = &clock, .context = &context};
    }

    void settings(const nlohmann::json& value)
    {
        write_file(data_file(data_dir.path(), "settings.json"), value.dump());
    }

    // The calls dismissed in this order, as the dismiss command records them.
    void dismiss_all(std::initializer_list<std::string> call_ids)
    {
        for (const auto& call_id : call_ids)
            calls.dismiss(call_id, kMaxDismissedCalls);
    }

    std::string log() const { return data_dir.log(); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    // The close sweep after a calls list that holds `calls`.
    void sweep(std::vector<nlohmann::json> calls) { close_sweep(app(), tracker, read_calls_list(std::move(calls))); }

    // Windows that show a call: recorded in the registry and present in the shell.
    std::size_t open_popups()
    {
        std::size_t n = 0;
        for (const auto& [call_id, label] : calls.popup_labels())
            n += shell.has_window(label) ? 1 : 0;
        return n;
    }

    TempDataDir data_dir;
    RecordingShell shell;
    ManualClock clock;
    FakeService service;
    ApplicationContext context;
    AppState state;
    CallRegistry calls;
    StreamTracker tracker;
};

}  // namespace quendal::test
