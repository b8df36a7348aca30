#include "bench/signed_in_program.h"

#include <unistd.h>

#include <QDateTime>

#include "bench/caller_paint.h"
#include "tests/support/devtools_client.h"
#include "tests/support/loopback_probes.h"
#include "tests/support/program.h"

namespace quendal::bench {

using namespace std::chrono_literals;

std::string SignedInProgram::account_of(const std::string& name)
{
    return name + "-" + std::to_string(::getpid()) + "@example.com";
}

SignedInProgram::SignedInProgram(test::FakeService& service, const std::string& name,
                                 const std::map<std::string, std::string>& extra_env, bool devtools,
                                 const std::string& xsi_base_url)
    : service_(service), home_(account_of(name), "tok-" + name, xsi_base_url), log_(home_.data_dir() + "/quendal.log")
{
    // A closed call's popup goes at once, so the next call finds the standby rebuilt.
    home_.settings({{"wrap_up_seconds", 0}});
    test::accept_stream(service_, home_.token());
    auto env = webview_environment(home_.path());
    env["QUENDAL_SERVICE_BASE_URL"] = service_.base_url().toStdString();
    // The stream's start probes the outside hosts: here they are loopback.
    env.merge(test::loopback_probe_environment(env["QUENDAL_SERVICE_BASE_URL"], env));
    if (devtools) {
        devtools_port_ = test::free_port();
        env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(devtools_port_);
    }
    for (const auto& [key, value] : extra_env)
        env[key] = value;
    child_ = std::make_unique<ChildProcess>(QUENDAL_BINARY, std::vector<std::string>{}, env);
}

bool SignedInProgram::start()
{
    if (!home_.vault_ready() || !child_->start())
        return false;
    if (!test::wait_until([&] { return !service_.websockets().empty(); }, 60s))
        return false;
    return wait_pool_ready(1);
}

bool SignedInProgram::pool_ready(std::size_t standbys)
{
    // A call takes the standby and the next one is built after the call's page is in: ready means one
    // more standby built than taken, and every one built has loaded its page.
    const std::size_t built = log_.count("POOL: spawned standby popup-pool-");
    const std::size_t taken = log_.count("POPUP POOL REUSE: call_id=");
    return built >= standbys && built > taken && log_.count("INIT: no call data in URL params") >= built;
}

bool SignedInProgram::wait_ready_and_settled()
{
    if (!wait_pool_ready(log_.count("POOL: spawned standby popup-pool-")))
        return false;
    test::wait_until([] { return false; }, 300ms);
    return true;
}

bool SignedInProgram::wait_pool_ready(std::size_t standbys)
{
    return test::wait_until([&] { return pool_ready(standbys); }, 60s);
}

test::FakeCall SignedInProgram::next_call()
{
    const std::int64_t id = next_id_++;
    return test::FakeCall{
        .popup_id = id,
        .conversation_id = "bench-conv-" + QByteArray::number(id),
        .remote_name = "Bench Caller",
        .remote_number = "+15551234567",
    };
}

std::int64_t SignedInProgram::push(const QByteArray& frame)
{
    const std::int64_t sent = QDateTime::currentMSecsSinceEpoch();
    service_.send_text(frame);
    return sent;
}

std::optional<std::int64_t> SignedInProgram::shown_at(const test::FakeCall& call)
{
    const std::string prefix = "perf.popup_shown call_id=" + std::to_string(call.popup_id) + " client_ts=";
    std::optional<std::int64_t> shown;
    test::wait_until([&] { return (shown = log_.number_after(prefix)).has_value(); }, 20s);
    return shown;
}

std::optional<double> SignedInProgram::painted_at(const test::FakeCall& call, std::int64_t shown)
{
    if (devtools_port_ == 0)
        return std::nullopt;
    // The paint follows the stamp by a frame or a few; reading the page any earlier would compete with it.
    test::wait_until([] { return false; }, 500ms);
    return caller_painted_at(devtools_port_, call.popup_id, shown);
}

void SignedInProgram::close(const test::FakeCall& call)
{
    push(test::lifecycle_frame("close", call, 2));
}

}  // namespace quendal::bench
