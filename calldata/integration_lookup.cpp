/*
 * Asks the integration service about a call's number and passes a non-empty answer on to the
 * call's popup. A start checks the number, the token, the buffer and the in-flight set, then
 * spawns a task that sends one GET, buffers and emits what came back, and clears the in-flight
 * mark. Buffer and marks are shared through the target's LookupBuffers, which is held by plain
 * pointer and so must outlive the task. Popups that missed the event can read the same update from
 * the buffer as JSON text.
 */
#include <algorithm>

#include "calldata/lookup_answer.h"
#include "calldata/lookups.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/tasks.h"
#include "core/text.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

std::string strip_prefixes(std::string number)
{
    while (number.starts_with("tel://"))
        number.erase(0, 6);
    while (number.starts_with("tel:"))
        number.erase(0, 4);
    return number;
}

bool is_nonempty_array(const nlohmann::json& value)
{
    return value.is_array() && !value.empty();
}

// What one answer means for the call: logged, and buffered and sent when it holds something.
void take_integration_answer(AppHandle app, const std::string& call_id, const std::string& number,
                             const HttpResult& result, const LookupTarget& target, const ContactsFound& found)
{
    {
        const auto answer = lookup_answer_body("INTEGRATION LOOKUP", call_id, result);
        if (!answer)
            return;
        const nlohmann::json& body = *answer;
        const bool is_object = body.is_object();
        // On a const nlohmann::json, operator[] with a missing key is undefined behaviour, so
        // contains is asked first. A missing key becomes an empty array.
        nlohmann::json contacts = is_object && body.contains("contacts") ? body["contacts"] : nlohmann::json::array();
        nlohmann::json links =
            is_object && body.contains("default_links") ? body["default_links"] : nlohmann::json::array();
        // Links alone are enough to go on: an empty contacts list with one default link is still
        // buffered and sent, with a logged count of 0.
        if (!is_nonempty_array(contacts) && !is_nonempty_array(links)) {
            write_log("INTEGRATION LOOKUP: empty (call_id=" + call_id + " phone=" + number + ")");
            return;
        }
        const std::string label = target.popup_label(call_id);
        // Checked before buffering, so an answer that arrives when the popup window does not exist
        // leaves no entry behind.
        if (!app.shell->has_window(label))
            return;
        // Counted here because contacts is moved into the update below.
        const std::size_t count = contacts.is_array() ? contacts.size() : 0;
        nlohmann::json update = nlohmann::json::object();
        update["call_id"] = call_id;
        update["integration"] = std::move(contacts);
        update["default_links"] = std::move(links);
        // Stored before it is sent: a page that starts listening late reads the buffer instead.
        target.buffers->pending_integration.with([&](auto& buffer) { buffer[call_id] = update; });
        write_log("INTEGRATION LOOKUP: emit to label=" + label + " (call_id=" + call_id +
                  " contacts=" + std::to_string(count) + ") [buffered]");
        (void)app.shell->emit_to(label, "integration-update", update);
        if (found)
            found(app, call_id, update["integration"]);
    }
}

// The arguments are taken by value because the coroutine outlives the call that spawned it;
// references would dangle once it suspends.
QCoro::Task<> integration_lookup_task(AppHandle app, std::string call_id, std::string number, std::string number_text,
                                      std::string token, LookupTarget target, ContactsFound found)
{
    const std::string url =
        service_url(build_settings_of(app), service_endpoints::kIntegration, "?number=" + percent_encode(number_text));
    auto client = build_http_client(build_settings_of(app));
    const auto result = co_await client->send(signed_request("GET", url, token, service_endpoints::kIntegration.limit));
    take_integration_answer(app, call_id, number, result, target, found);
    // Cleared only after the answer was taken: a stored answer is in the buffer before its mark
    // goes, so a second start meets one or the other.
    target.buffers->integration_inflight.with([&](auto& inflight) { inflight.erase(call_id); });
}

}  // namespace

std::optional<std::string> lookup_number(const std::string& number)
{
    std::string text = strip_prefixes(number);
    const auto digits = std::count_if(text.begin(), text.end(), is_ascii_digit);
    // Only the digits count, but the text keeps its other characters: "tel:+1 555-0100" has 8
    // digits and gives "+1 555-0100".
    if (digits < 7)
        return std::nullopt;
    return text;
}

void spawn_integration_lookup(AppHandle app, const std::string& call_id, const std::string& number,
                              const std::string& token, LookupTarget target, ContactsFound found)
{
    if (number.empty() || token.empty())
        return;
    auto number_text = lookup_number(number);
    if (!number_text)
        return;
    if (target.buffers->pending_integration.with([&](const auto& buffer) { return buffer.contains(call_id); })) {
        write_log("INTEGRATION LOOKUP: already have data for call_id=" + call_id + ", skipping refetch");
        return;
    }
    // insert tells whether the id was new, so the check and the mark happen under one lock and two
    // simultaneous starts cannot both pass.
    const bool started =
        target.buffers->integration_inflight.with([&](auto& inflight) { return inflight.insert(call_id).second; });
    if (!started) {
        write_log("INTEGRATION LOOKUP: dedup hit for call_id=" + call_id + ", skipping (already in flight)");
        return;
    }
    spawn_task("integration_lookup",
               integration_lookup_task(app, call_id, number, *number_text, token, std::move(target), std::move(found)));
}

std::string get_pending_integration(const LookupBuffers& buffers, const std::string& call_id)
{
    // The text is made while the lock is held, so the entry cannot be erased or replaced during
    // the dump.
    return buffers.pending_integration.with([&](const auto& buffer) {
        auto it = buffer.find(call_id);
        // Keys in byte order: call_id, default_links, integration.
        return it == buffer.end() ? std::string() : it->second.dump();
    });
}

void refresh_integration(AppHandle app, const std::string& call_id, const std::string& phone_number,
                         LookupTarget target)
{
    write_log("REFRESH_INTEGRATION: call_id=" + call_id + " phone=" + phone_number);
    // Both entries must go before the new start: either one left in place would make
    // spawn_integration_lookup return early.
    target.buffers->pending_integration.with([&](auto& buffer) { buffer.erase(call_id); });
    target.buffers->integration_inflight.with([&](auto& inflight) { inflight.erase(call_id); });
    const auto token = held_session_token(app);
    if (!token) {
        write_log("REFRESH_INTEGRATION: no session, aborting");
        return;
    }
    spawn_integration_lookup(app, call_id, phone_number, *token, std::move(target));
}

void forget_call_lookups(LookupBuffers& buffers, const std::string& call_id)
{
    // Erasing an absent key does nothing, so this may run for a call that never had a lookup.
    buffers.pending_integration.with([&](auto& buffer) { buffer.erase(call_id); });
    buffers.pending_handoff.with([&](auto& buffer) { buffer.erase(call_id); });
    buffers.handoff_inflight.with([&](auto& inflight) { inflight.erase(call_id); });
}

}  // namespace quendal
