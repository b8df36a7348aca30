#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "calls/calls_list_entry.h"
#include "calls/stream_tracker.h"
#include "core/app_handle.h"

namespace quendal {

// The rule that closes a popup; each forgets a slightly different part of the call (`forget`,
// calls/call_registry.h, says which).
enum class CloseRule { Ended, HardTtl, WrapUp, MaxLifetime, Orphan };

// Longest a popup stays open, whatever the settings say.
inline constexpr std::uint64_t kMaxPopupLifetimeSeconds = 14400;

// Closes one call's popup and forgets the call as `rule` requires. `label` defaults to the call's
// popup label; `tracker` is needed by the ended and hard-TTL rules, which also clear the stream's
// bookkeeping (and, for a call a lifecycle frame opened, its open conversation). Never fails: a
// window already gone is skipped.
void close_call_popup(AppHandle app, CloseRule rule, const std::string& call_id,
                      std::optional<std::string> label = std::nullopt, StreamTracker* tracker = nullptr,
                      bool lifecycle_linked = false);

// The call id texts of the list's entries whose "id" is a signed 64-bit integer.
std::set<std::string> reported_call_ids(const CallsList& calls);
// The calls last seen at least `limit` seconds before `now`.
std::vector<std::string> stale_keys(const std::map<std::string, std::uint64_t>& last_seen, std::uint64_t now,
                                    std::uint64_t limit);

// Closes the popups of calls that ended or have not been reported for an hour; run after every calls
// list the stream fetches, on the stream's task.
void close_sweep(AppHandle app, StreamTracker& tracker, const CallsList& calls);

// The delayed close after a call ended: after `seconds`, closes the popup if the call still maps to
// `label`.
QCoro::Task<> wrap_up_close_task(AppHandle app, std::string call_id, std::string label, std::int64_t seconds);

// Fetches the service's calls list with the session token.
using CallsListFetch = std::function<QCoro::Task<std::expected<CallsList, std::string>>(std::string token)>;

// One pass of the clean-up: closes popups open for four hours, then (unless popups are kept after a
// call) those whose call has been missing from the calls list too long.
QCoro::Task<> popup_cleanup_pass(AppHandle app, CallsListFetch fetch);

// Closes popups whose calls ended or vanished: 15 s after set-up, then a pass every 10 s, fetching
// the calls list from the service.
QCoro::Task<> popup_cleanup_task(AppHandle app);
// The same with another source of the calls list.
QCoro::Task<> popup_cleanup_task(AppHandle app, CallsListFetch fetch);

}  // namespace quendal
