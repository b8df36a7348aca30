/*
 * Decides when a call's popup is closed and its bookkeeping dropped. There are three paths:
 * close_sweep judges calls by the stream's tracker, popup_cleanup_pass judges open popups by the
 * registry and a freshly fetched calls list, and wrap_up_close_task fires once after a delay. Each
 * closing goes through close_call_popup, which turns the rule into a forget reason. Ages are whole
 * seconds taken from the app's clock.
 */
#include "calls/popup_close_rules.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "calls/call_record.h"
#include "calls/call_records.h"
#include "calls/call_registry.h"
#include "calls/calls_list_entry.h"
#include "calls/calls_poll.h"
#include "calls/popup_placement.h"
#include "calls/popup_windows.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/settings_file.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;
using platform::age_seconds;

// How long a call may go unreported before the ended rule takes it for over.
constexpr std::uint64_t kEndedLifecycleLinked = 120;
constexpr std::uint64_t kEndedPolled = 60;
constexpr std::uint64_t kEndedOther = 1800;
// Calls not reported for this long are forgotten; with popups kept after calls, much later.
constexpr std::uint64_t kHardTtl = 3600;
constexpr std::uint64_t kHardTtlKeepingPopups = 86400;
// Limits of the orphan rule, counted from the recorded start of the absence, not from the
// tracker's last_seen.
constexpr std::uint64_t kOrphanPolled = 60;
constexpr std::uint64_t kOrphanOther = 1800;
constexpr auto kCleanupFirstWait = 15s;
constexpr auto kCleanupPeriod = 10s;

ForgetReason forget_reason(CloseRule rule)
{
    switch (rule) {
        case CloseRule::Ended:
            return ForgetReason::Ended;
        case CloseRule::HardTtl:
            return ForgetReason::HardTtl;
        case CloseRule::WrapUp:
            return ForgetReason::WrapUp;
        case CloseRule::MaxLifetime:
            return ForgetReason::MaxLifetime;
        case CloseRule::Orphan:
            return ForgetReason::Orphan;
    }
    // Reached only by a value outside the enumeration. The switch has no default case, so the
    // compiler can warn when a new rule is left unmapped.
    return ForgetReason::Orphan;
}

// Holds copies, so that ended_calls finishes walking last_seen before any closing removes entries
// from it.
struct EndedCall {
    std::string call_id;
    std::uint64_t age;
    bool lifecycle_linked;
};

std::vector<EndedCall> ended_calls(const StreamTracker& tracker, std::uint64_t now,
                                   const std::set<std::string>& reported, const std::set<std::string>& polled,
                                   const std::set<std::string>& linked)
{
    // A negative value would turn into a huge unsigned number in the cast and stop calls from ever
    // ending, so it is raised to 0 first.
    const auto clamped = static_cast<std::uint64_t>(std::max<std::int64_t>(tracker.wrap_up_clamped, 0));
    std::vector<EndedCall> ended;
    for (const auto& [call_id, seen] : tracker.last_seen) {
        if (reported.contains(call_id))
            continue;
        const bool is_linked = linked.contains(call_id);
        // The linked test comes first, so a linked call gets 120 s even when it was also polled.
        const std::uint64_t base = is_linked                  ? kEndedLifecycleLinked
                                   : polled.contains(call_id) ? kEndedPolled
                                                              : kEndedOther;
        const std::uint64_t age = age_seconds(now, seen);
        // The wrap-up time can lengthen the wait but not shorten it: for a polled call, 90 raises
        // the limit to 90 s, while 30 leaves it at 60 s. The comparison is strict, so a call
        // exactly at the limit stays.
        if (age > std::max(base, clamped))
            ended.push_back({call_id, age, is_linked});
    }
    return ended;
}

// Closes open popups that have reached the cap, an age of exactly 14400 s included, even if their
// call is still reported. A popup with no recorded creation time is passed over.
void max_lifetime_rule(AppHandle app, const std::vector<std::string>& open, std::uint64_t now)
{
    const auto created = app.calls->popup_created_at();
    std::vector<std::pair<std::string, std::uint64_t>> expired;
    for (const auto& call_id : open)
        if (const auto it = created.find(call_id); it != created.end()) {
            const std::uint64_t age = age_seconds(now, it->second);
            if (age >= kMaxPopupLifetimeSeconds)
                expired.emplace_back(call_id, age);
        }
    for (const auto& [call_id, age] : expired) {
        write_log("POPUP MAX LIFETIME: force-closing call_id=" + call_id + " (age=" + std::to_string(age) +
                  "s, cap=" + std::to_string(kMaxPopupLifetimeSeconds) + "s)");
        close_call_popup(app, CloseRule::MaxLifetime, call_id);
    }
}

// Keeps an absence clock per call in the registry: a pass that misses the call notes the time, and
// a pass that finds it again drops the clock. A call must therefore be missing without a break for
// the whole limit; separate gaps do not add up.
void orphan_rule(AppHandle app, const std::vector<std::string>& open, const CallsList& calls)
{
    const auto reported = reported_call_ids(calls);
    const auto polled = app.calls->poll_seen_calls();
    app.calls->prune_clocks();
    // Read after the list has arrived, so the time spent fetching counts towards the absence.
    const std::uint64_t now = app.clock->unix_seconds();
    for (const auto& call_id : open) {
        if (reported.contains(call_id)) {
            app.calls->drop_absent_since(call_id);
            continue;
        }
        const std::uint64_t first = app.calls->note_absent(call_id, now);
        const std::uint64_t absent = age_seconds(now, first);
        if (absent < (polled.contains(call_id) ? kOrphanPolled : kOrphanOther))
            continue;
        write_log("POPUP CLEANUP: closing orphan call_id=" + call_id + " (absent from /poll " + std::to_string(absent) +
                  "s)");
        close_call_popup(app, CloseRule::Orphan, call_id);
    }
}

}  // namespace

void close_call_popup(AppHandle app, CloseRule rule, const std::string& call_id, std::optional<std::string> label,
                      StreamTracker* tracker, bool lifecycle_linked)
{
    forget(app, call_id, forget_reason(rule),
           ForgetContext{.label = std::move(label), .tracker = tracker, .lifecycle_linked = lifecycle_linked});
    // The sweep restacks once after its whole batch, so its rules do not restack here for each
    // popup.
    if (rule == CloseRule::WrapUp)
        restack_popups(app);
}

// Entries without an id are skipped. Ids are turned into text because the tracker and the registry
// key their calls by text.
std::set<std::string> reported_call_ids(const CallsList& calls)
{
    std::set<std::string> ids;
    for (const auto& entry : calls.entries)
        if (entry.id)
            ids.insert(call_id_text(*entry.id));
    return ids;
}

// The limit is inclusive, unlike that of the ended rule: at a limit of 3600, a call last seen
// exactly 3600 s ago is stale. The keys are copied, so the caller can drop tracker entries while
// walking the result.
std::vector<std::string> stale_keys(const std::map<std::string, std::uint64_t>& last_seen, std::uint64_t now,
                                    std::uint64_t limit)
{
    std::vector<std::string> stale;
    for (const auto& [call_id, seen] : last_seen)
        if (age_seconds(now, seen) >= limit)
            stale.push_back(call_id);
    return stale;
}

void close_sweep(AppHandle app, StreamTracker& tracker, const CallsList& calls)
{
    const std::uint64_t now = app.clock->unix_seconds();
    const auto reported = reported_call_ids(calls);
    const auto polled = app.calls->poll_seen_calls();
    const auto open_conversations = app.calls->lifecycle_open();
    // A call counts as linked only while its conversation is still open; a mapping left in
    // ext_to_call is not enough.
    std::set<std::string> linked;
    for (const auto& [tracking_id, call_id] : tracker.ext_to_call)
        if (open_conversations.contains(tracking_id))
            linked.insert(call_id);
    // A wrap-up of -1 means popups stay after calls. It turns the ended rule off and raises the
    // hard limit from 3600 to 86400 s.
    const bool keeping_popups = tracker.wrap_up_seconds == -1;

    if (!keeping_popups) {
        const auto ended = ended_calls(tracker, now, reported, polled, linked);
        for (const auto& call : ended) {
            write_log("POPUP CLOSE: call_id=" + call.call_id + " (ended " + std::to_string(call.age) + "s ago" +
                      (call.lifecycle_linked ? " lifecycle-backstop" : "") + ")");
            close_call_popup(app, CloseRule::Ended, call.call_id, std::nullopt, &tracker, call.lifecycle_linked);
        }
        if (!ended.empty())
            restack_popups(app);
    }

    // Computed after the ended rule has run, so calls it has already cleared from the tracker are
    // not closed a second time.
    const auto stale = stale_keys(tracker.last_seen, now, keeping_popups ? kHardTtlKeepingPopups : kHardTtl);
    for (const auto& call_id : stale) {
        if (keeping_popups) {
            // The popup stays for the user to close; only the bookkeeping goes.
            forget(app, call_id, ForgetReason::KeptPopupStale, ForgetContext{.tracker = &tracker});
            continue;
        }
        // Logged before the closing, which clears the last_seen entry; afterwards operator[] would
        // insert a zero and report a wrong age.
        write_log("POPUP CLOSE: call_id=" + call_id + " (hard TTL, stale " +
                  std::to_string(age_seconds(now, tracker.last_seen[call_id])) + "s, no release event)");
        close_call_popup(app, CloseRule::HardTtl, call_id, std::nullopt, &tracker);
    }
    if (!keeping_popups && !stale.empty())
        restack_popups(app);

    // Runs last, once both rules have removed their calls, so that no mapping points to a call the
    // tracker has dropped.
    std::erase_if(tracker.ext_to_call, [&](const auto& entry) { return !tracker.last_seen.contains(entry.second); });
}

QCoro::Task<> wrap_up_close_task(AppHandle app, std::string call_id, std::string label, std::int64_t seconds)
{
    // A longer delay would overflow a 64-bit count when the seconds are multiplied by 1000 into
    // milliseconds.
    constexpr std::int64_t kLongestWait = std::numeric_limits<std::int64_t>::max() / 1000;
    co_await app.clock->sleep(std::chrono::seconds(std::min(seconds, kLongestWait)));
    // A popup closed meanwhile, or one the call now shows under another label, is left alone.
    if (app.calls->popup_label(call_id) != label)
        co_return;
    write_log("POPUP CLOSE: call_id=" + call_id + " (wrap-up grace " + std::to_string(seconds) + "s elapsed)");
    close_call_popup(app, CloseRule::WrapUp, call_id, label);
}

QCoro::Task<> popup_cleanup_pass(AppHandle app, CallsListFetch fetch)
{
    // Without a session token the whole pass is skipped, the lifetime cap included.
    const std::string token = session_token(app);
    if (token.empty())
        co_return;
    // The ids are copied because closing a popup changes the registry, and the list is still
    // needed after the fetch.
    std::vector<std::string> open;
    for (const auto& [call_id, label] : app.calls->popup_labels())
        open.push_back(call_id);
    if (open.empty())
        co_return;
    const bool orphans = !current_settings(app.state->data_dir).keeps_popups();
    // The cap needs no calls list, so it is applied before the fetch and holds even when popups
    // are kept or the poll fails.
    max_lifetime_rule(app, open, app.clock->unix_seconds());
    if (!orphans)
        co_return;
    const auto calls = co_await fetch(token);
    // A failed fetch must not pass for an empty list, which would make every open call look
    // missing.
    if (!calls) {
        write_log("POPUP CLEANUP: poll failed: " + calls.error() + " (skipping this tick)");
        co_return;
    }
    // The open list predates the fetch, so a popup opened while it was awaited is first judged on
    // the next pass.
    orphan_rule(app, open, *calls);
}

QCoro::Task<> popup_cleanup_task(AppHandle app)
{
    const std::shared_ptr<HttpClient> client = build_http_client(build_settings_of(app));
    const std::string poll_address = service_url(build_settings_of(app), service_endpoints::kPoll);
    // This overload is not a coroutine: it builds the client once and hands back the inner task.
    // The lambda shares ownership of the client, which keeps it alive for as long as the task
    // holds the fetch.
    return popup_cleanup_task(
        app, [client, poll_address](std::string token) { return poll_calls(*client, poll_address, std::move(token)); });
}

QCoro::Task<> popup_cleanup_task(AppHandle app, CallsListFetch fetch)
{
    // Both waits come before the first pass, which therefore starts 25 s after the task does.
    co_await app.clock->sleep(kCleanupFirstWait);
    for (;;) {
        co_await app.clock->sleep(kCleanupPeriod);
        // Awaited before the next wait begins, so passes never overlap and a slow fetch pushes the
        // following one back.
        co_await popup_cleanup_pass(app, fetch);
    }
}

}  // namespace quendal
