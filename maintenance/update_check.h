#pragma once

#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// What a check asked for while another one runs is told.
inline constexpr const char* kUpdateAlreadyRunning = "An update check is already running";

// Checks for an update once, then again 3600 s after each check ends.
QCoro::Task<> update_check_loop(AppHandle app);

// One update check; a manual one (the tray's entry, the settings page) checks at once.
QCoro::Task<> run_update_check(AppHandle app, bool manual);

// What the user is told when a network filter blocks the release store.
std::string network_filter_notice(const std::string& release_store_host);

// Removes what an update that did not finish (the process ended mid-install) left beside the
// program's folder; called at start-up, once this is the only instance.
void remove_stale_update_folders(AppHandle app);

// The command `check_update_now`: one check at once, as the tray's entry runs it.
QCoro::Task<> check_update_now(AppHandle app);

}  // namespace quendal
