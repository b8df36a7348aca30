#pragma once

#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// Checks for an update once, then again 3600 s after each check ends.
QCoro::Task<> update_check_loop(AppHandle app);

// One update check; a manual one (the tray's entry, the settings page) checks at once.
QCoro::Task<> run_update_check(AppHandle app, bool manual);

// What the user is told when a network filter blocks the release store.
std::string network_filter_notice(const std::string& release_store_host);

// The command `check_update_now`: one check at once, as the tray's entry runs it.
QCoro::Task<> check_update_now(AppHandle app);

}  // namespace quendal
