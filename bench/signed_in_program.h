#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/child_process.h"
#include "bench/log_follower.h"
#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/signed_in_home.h"

namespace quendal::bench {

// The real program resumed from a saved session against a fake service in this process, its call
// stream connected. Calls are pushed on the stream as the service would push them.
class SignedInProgram {
public:
    // `name` keeps the vault entries of runs apart; `extra_env` goes to the program's environment. With
    // `devtools`, its pages can be read over DevTools (the caller's paint of each call).
    // `xsi_base_url` is where its call control goes (a fake XSI server of `account_of(name)`).
    SignedInProgram(test::FakeService& service, const std::string& name,
                    const std::map<std::string, std::string>& extra_env = {}, bool devtools = false,
                    const std::string& xsi_base_url = "https://xsi.invalid");

    // The account the program of `name` is signed in as.
    static std::string account_of(const std::string& name);

    // Starts the program and waits for its stream and its first standby page; false on a timeout.
    bool start();
    int pid() const { return child_->pid(); }
    const test::SignedInHome& home() const { return home_; }
    LogFollower& log() { return log_; }
    // The port of its DevTools endpoint, 0 without one.
    int devtools_port() const { return devtools_port_; }

    // Whether every standby built so far has loaded its page and at least `standbys` were built.
    bool pool_ready(std::size_t standbys);
    bool wait_pool_ready(std::size_t standbys);
    // Waits until a standby is ready and every one built so far has loaded its page, then lets what a
    // closed popup left behind settle before the next call.
    bool wait_ready_and_settled();

    // A ringing incoming call with an id not used before.
    test::FakeCall next_call();
    // Pushes the frame; the wall-clock milliseconds taken right before.
    std::int64_t push(const QByteArray& frame);
    // The page's report that the call's popup is shown (its Date.now()), waiting up to 20 s.
    std::optional<std::int64_t> shown_at(const test::FakeCall& call);
    // When the first frame showing the caller's name in the call's popup was presented (wall-clock
    // milliseconds), the first after the page's stamp `shown`, read over DevTools once that paint is
    // past; nothing without DevTools or when the page has no such paint.
    std::optional<double> painted_at(const test::FakeCall& call, std::int64_t shown);
    // Ends the call; with no wrap-up time its popup closes at once.
    void close(const test::FakeCall& call);

private:
    test::FakeService& service_;
    test::SignedInHome home_;
    std::unique_ptr<ChildProcess> child_;
    LogFollower log_;
    std::int64_t next_id_ = 1000;
    int devtools_port_ = 0;
};

}  // namespace quendal::bench
