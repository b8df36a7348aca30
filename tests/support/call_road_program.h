#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "tests/fake_service/fake_service.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal::test {

// How a call-road program is set up before it starts.
struct CallRoadOptions {
    // The account signed in (the XSI user too); empty: one made from the program's name.
    std::string account;
    // The settings file it starts with.
    nlohmann::json settings = nlohmann::json::object();
    // The XSI address of its saved session (a `FakeXsi`'s `base_url()` to control calls).
    std::string xsi_base_url = "https://xsi.invalid";
    // Whether its service takes its call-event stream; without it the program falls back to
    // polling the calls list.
    bool accept_stream = true;
    // Further environment of the program (QUENDAL_KNOWN_XSI_HOST, ...).
    std::map<std::string, std::string> extra_env;
};

// The real program resumed signed in against a fake service of its own, on the tests' X display (a
// real window system, so positions, stacking flags and focus are the window system's), with its
// DevTools endpoint on a port of its own so that its pages can be read and clicked.
class CallRoadProgram {
public:
    // `name` makes the account and the session token of this program unique on the machine.
    explicit CallRoadProgram(const std::string& name, CallRoadOptions options = {});
    ~CallRoadProgram();
    CallRoadProgram(const CallRoadProgram&) = delete;
    CallRoadProgram& operator=(const CallRoadProgram&) = delete;

    // Whether the vault and the display are there; a test without them cannot run.
    std::optional<std::string> missing_prerequisite() const;

    // Starts the program and waits until it is ready for a call: signed in, its stream connected
    // (when the service takes it) and its standby popup loaded and idle.
    bool start(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits until the program holds a loaded, idle standby popup again and returns its label.
    std::optional<std::string> wait_for_idle_standby(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // The program's service, its stream route already set up.
    FakeService& service() { return service_; }
    SignedInHome& home() { return home_; }
    Program& program() { return *program_; }
    int devtools_port() const { return port_; }

    // The DevTools page of the popup that shows call `call_id` (its address carries the call's record).
    std::optional<DevtoolsTarget> wait_for_popup_page(const std::string& call_id,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Whether the program still has a popup page for call `call_id`.
    bool has_popup_page(const std::string& call_id);

    // Log lines that contain `text`, in order; the text after the timestamp.
    std::vector<std::string> log_lines(const std::string& text) const;
    // The first log line that contains `text`, waiting for it.
    std::optional<std::string> wait_for_log_line(const std::string& text,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // When the first log line that contains `text` was written, by the program's own stamp.
    std::optional<QDateTime> logged_at(const std::string& text) const;
    // Everything worth showing when a check fails: the log and the program's output.
    std::string diagnostics() const;

private:
    FakeService service_;
    SignedInHome home_;
    CallRoadOptions options_;
    int port_ = 0;
    std::unique_ptr<Program> program_;
};

// The account a program named `name` signs in with when its options name none: unique on the machine.
std::string call_road_account(const std::string& name);

// The call id of a popup page's address ("quendal://localhost/popup.html?data=..."): the `id` of the
// record in its `data` parameter as decimal text; nothing for the idle standby or another page.
std::optional<std::string> popup_call_id(const std::string& page_url);

// Where the end-to-end tests leave screenshots for a reader: build/screenshots/e2e-`name`.png.
std::string e2e_screenshot_path(const std::string& name);

}  // namespace quendal::test
