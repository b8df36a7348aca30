/*
 * Looks up, in the background, whether a call came via an agent, and keeps the note for the call's
 * popup. The spawn function claims the call id in handoff_inflight and starts a task, which
 * repeats its request while the note is pending. The task stores the result in pending_handoff,
 * sends it to the popup if its window exists, and releases the id. A page that starts later reads
 * the same buffer through get_pending_handoff.
 */
#include "calldata/lookup_answer.h"
#include "calldata/lookups.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/tasks.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

// Counts the first request too: four requests have three pauses of 1500 ms between them, 4.5 s of
// waiting in all.
constexpr int kMaxHandoffRequests = 4;

// Kept out of the coroutine: GCC 12 miscompiles braced JSON initializers inside coroutine bodies.
nlohmann::json make_handoff_update(const std::string& call_id, const nlohmann::json& note)
{
    nlohmann::json update = nlohmann::json::object();
    update["call_id"] = call_id;
    update["handoff"] = note;
    return update;
}

QCoro::Task<> handoff_lookup_task(AppHandle app, std::string call_id, std::string ext_tracking_id, std::string number,
                                  std::string token, LookupTarget target)
{
    const std::string url =
        service_url(build_settings_of(app), service_endpoints::kHandoff,
                    "?ext_tracking_id=" + percent_encode(ext_tracking_id) + "&remote_number=" + percent_encode(number));
    auto client = build_http_client(build_settings_of(app));
    int tries = 0;
    for (;;) {
        ++tries;
        auto result = co_await client->send(signed_request("GET", url, token, service_endpoints::kHandoff.limit));
        // No usable answer ends the lookup at once; only a pending note is asked for again.
        const auto answer = lookup_answer_body("HANDOFF LOOKUP", call_id, result);
        if (!answer)
            break;
        const nlohmann::json& body = *answer;
        // The note may be wrapped in "data" or be the whole body.
        const nlohmann::json note = body.is_object() && body.contains("data") ? body["data"] : body;
        const bool via_agent = bool_field(note, "via_agent").value_or(false);
        if (!via_agent) {
            write_log("HANDOFF LOOKUP: not via an agent (call_id=" + call_id + ")");
            break;
        }
        const bool pending = bool_field(note, "pending").value_or(false);
        // On the fourth try a note that is still pending falls through and is delivered as it is.
        if (pending && tries < kMaxHandoffRequests) {
            co_await app.clock->sleep(1500ms);
            continue;
        }
        const nlohmann::json update = make_handoff_update(call_id, note);
        // Buffered even when the popup is gone: the page reads it when it starts.
        target.buffers->pending_handoff.with([&](auto& buffer) { buffer[call_id] = update; });
        const std::string label = target.popup_label(call_id);
        if (app.shell->has_window(label))
            (void)app.shell->emit_to(label, "handoff-update", update);
        write_log("HANDOFF LOOKUP: via agent (call_id=" + call_id + " pending=" + (pending ? "true" : "false") +
                  " tries=" + std::to_string(tries) + ") [buffered]");
        break;
    }
    // Each break leads here. The id must be released, or later lookups for this call would be
    // turned away; a note is buffered before that, so the next spawn finds it.
    target.buffers->handoff_inflight.with([&](auto& inflight) { inflight.erase(call_id); });
}

}  // namespace

void spawn_handoff_lookup(AppHandle app, const std::string& call_id, const std::string& ext_tracking_id,
                          const std::string& number, const std::string& token, LookupTarget target)
{
    if (ext_tracking_id.empty() || token.empty())
        return;
    if (target.buffers->pending_handoff.with([&](const auto& buffer) { return buffer.contains(call_id); }))
        return;
    // Checks and claims in one step under the same access: insert reports false when a task
    // already holds this id.
    if (!target.buffers->handoff_inflight.with([&](auto& inflight) { return inflight.insert(call_id).second; }))
        return;
    spawn_task("handoff_lookup", handoff_lookup_task(app, call_id, ext_tracking_id, number, token, std::move(target)));
}

// Gives an empty string when there is no note. The entry stays in the buffer, so a page that
// reloads can read it again.
std::string get_pending_handoff(const LookupBuffers& buffers, const std::string& call_id)
{
    return buffers.pending_handoff.with([&](const auto& buffer) {
        auto it = buffer.find(call_id);
        return it == buffer.end() ? std::string() : it->second.dump();
    });
}

}  // namespace quendal
