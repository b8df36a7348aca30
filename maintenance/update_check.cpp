#include "maintenance/update_check.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include <QString>

#include "calls/call_records.h"
#include "context/application_context.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/text.h"
#include "maintenance/notification_window.h"
#include "maintenance/relaunch_helper.h"
#include "maintenance/update_install.h"
#include "maintenance/updater.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace quendal {

namespace {

constexpr std::chrono::seconds kAutomaticDelay{5};
constexpr std::chrono::seconds kCheckInterval{3600};

bool popup_open(AppHandle app)
{
    return app.calls->has_call_popups();
}

// A download that a network filter refused: its teapot status, by code or by name.
bool network_filter_sign(const std::string& error)
{
    return error.find("418") != std::string::npos || ascii_lower(error).find("teapot") != std::string::npos;
}

// Whether `reason` is new to this run of the program: why the install cannot be updated is logged
// once, not at every hourly check.
bool first_time_said(const std::string& reason)
{
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard guard(lock);
    return said.insert(reason).second;
}

// Held by the one update run in progress; a second run finds it taken.
class UpdateRunSlot {
public:
    explicit UpdateRunSlot(std::atomic<bool>& running) : running_(running), held_(!running.exchange(true)) {}
    ~UpdateRunSlot()
    {
        if (held_)
            running_.store(false);
    }
    UpdateRunSlot(const UpdateRunSlot&) = delete;
    UpdateRunSlot& operator=(const UpdateRunSlot&) = delete;
    bool held() const { return held_; }

private:
    std::atomic<bool>& running_;
    bool held_;
};

}  // namespace

std::string network_filter_notice(const std::string& release_store_host)
{
    return "Quendal can't auto-update because your network filter (NetFree / TAG / Webchaver) is blocking " +
           release_store_host + ". Ask your IT to whitelist " + release_store_host +
           "/halverin-quendal-releases so Quendal can stay up to date.";
}

QCoro::Task<> update_check_loop(AppHandle app)
{
    for (;;) {
        co_await run_update_check(app, false);
        co_await app.clock->sleep(kCheckInterval);
    }
}

QCoro::Task<> run_update_check(AppHandle app, bool manual)
{
    if (!manual)
        co_await app.clock->sleep(kAutomaticDelay);
    // Two runs at once would download twice and race to swap the program's folder.
    const UpdateRunSlot slot(app.state->update_running);
    if (!slot.held()) {
        write_log("UPDATE: " + std::string(kUpdateAlreadyRunning));
        if (manual)
            show_notification_window(app, kUpdateAlreadyRunning);
        co_return;
    }
    write_log("UPDATE: checking for updates...");

    auto updater = make_updater(*app.context, app.state->data_dir);
    if (!updater) {
        write_log("UPDATE: builder failed: " + updater.error());
        co_return;
    }

    const auto checked = co_await check_for_update(*updater, static_cast<std::int64_t>(app.clock->unix_seconds()));
    if (!checked) {
        write_log("UPDATE: check failed: " + checked.error());
        if (manual)
            show_notification_window(app, "Update check failed: " + checked.error());
        co_return;
    }
    if (!checked->has_value()) {
        write_log("UPDATE: already on latest version");
        if (manual)
            show_notification_window(app, "Quendal v" + std::string(kVersion) + " is up to date.");
        co_return;
    }
    const UpdateOffer offer = **checked;
    write_log("UPDATE: new version available: " + offer.version);

    // A call in progress is never cut off by a restart; the next check tries again.
    if (popup_open(app)) {
        write_log("UPDATE deferred: active call (popup open), will retry on the next check");
        co_return;
    }

    // An install this program cannot replace (the system's package, a build tree) is not worth a
    // download: it is said once per run, and a manual check answers why.
    std::string executable;
    if (const auto path = app.system->executable_path(); path && is_valid_utf8(*path))
        executable = *path;
    if (const auto folder = replaceable_program_folder(executable); !folder) {
        if (first_time_said(folder.error()))
            write_log("UPDATE: this install cannot be updated in place, nothing is downloaded: " + folder.error());
        if (manual)
            show_notification_window(app, "Update failed: " + folder.error());
        co_return;
    }

    const auto installed = co_await download_and_install(*updater, offer, executable);
    if (!installed) {
        write_log("UPDATE: install failed: " + installed.error() + " (relaunch helper will self-expire)");
        if (network_filter_sign(installed.error())) {
            write_log("UPDATE: 418/teapot detected, likely NetFree filter blocking GCS download");
            show_notification_window(app, network_filter_notice(build_settings_of(app).release_store_host));
        } else if (manual) {
            show_notification_window(app, "Update failed: " + installed.error());
        }
        co_return;
    }

    // A call that began during the download keeps this version running until a later check.
    if (popup_open(app)) {
        write_log("UPDATE: v" + offer.version +
                  " installed but a popup opened mid-download, deferring relaunch until the call ends");
        co_return;
    }
    // The helper is started only now, with the install in place, so that its wait for this process
    // to end begins when the process ends, however long the download took. Without a helper alive
    // and waiting nothing would start the new version: this version keeps running instead.
    if (!arm_relaunch_helper(app, executable)) {
        write_log("UPDATE: v" + offer.version +
                  " installed, but no relaunch helper runs; this version keeps running until the next start");
        co_return;
    }
    write_log("UPDATE: v" + offer.version + " installed, exiting; armed helper will relaunch");
    app.state->polling_enabled.set(false);
    app.shell->exit(0);
}

void remove_stale_update_folders(AppHandle app)
{
    const auto executable = app.system->executable_path();
    if (!executable || !is_valid_utf8(*executable))
        return;
    for (const auto& removed : remove_update_staging_folders(*executable))
        write_log("UPDATE: removed the folder of an interrupted update: " + removed);
}

QCoro::Task<> check_update_now(AppHandle app)
{
    write_log("UPDATE: check triggered from settings");
    co_await run_update_check(app, true);
}

}  // namespace quendal
