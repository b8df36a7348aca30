/*
 * Carries out one call-control word, such as end, hold or transfer, on a user's active call
 * through XSI. An action takes the session, fetches the calls list, picks one call from it, turns
 * the word into a single planned request and sends that. The list has to come first because the
 * request's URL is built on the chosen call's id. A step that fails ends the action with an error
 * text, and when no call can be chosen, the user's registrations may be read to decide which text
 * fits.
 */
#include "calldata/xsi_call_actions.h"

#include <algorithm>
#include <functional>

#include <QString>

#include "calldata/fill_text.h"
#include "calldata/transfer_target.h"
#include "calldata/xsi_call_details.h"
#include "calldata/xsi_call_matching.h"
#include "calldata/xsi_documents.h"
#include "calldata/xsi_request.h"
#include "calldata/xsi_session.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/settings_file.h"
#include "core/text.h"

namespace quendal {

namespace {

constexpr std::string_view kCallEnded = "This call already ended. The other party hung up before the action completed.";
constexpr std::string_view kCallControlNotEnabled =
    "Call control isn't enabled on your BroadWorks account. You can still receive call popups, but Answer/Hold/End "
    "have to be done on your physical phone. Contact your admin to enable XSI call control for your account.";
constexpr std::string_view kNoCallingApp =
    "Your calling app isn't connected. No Webex app or desk phone is registered for your extension right now, so "
    "Quendal can't control calls. Open and sign in to the Webex app (or check your desk phone), then try again.";

// An HTML page in place of XSI's answer: a network filter's block page.
bool looks_like_html(const std::string& body)
{
    // Lower-cased so that the tags match in whatever case they are written; only the start of the
    // body is converted, since an HTML page opens with them.
    const QString head = QString::fromStdString(first_characters(body, 200)).toLower();
    return head.contains(QLatin1String("<!doctype html")) || head.contains(QLatin1String("<html"));
}

std::string filter_page_text(const std::string& body, std::uint16_t status, const BuildSettings& settings)
{
    const std::string& host = settings.known_xsi_host;
    if (body.find(settings.filter_block_marker) != std::string::npos)
        return fill(
            "Your network is blocking BroadWorks ({}) via NetFree. Calls will still pop up, but Answer/End/Hold "
            "cannot be controlled from Quendal until your IT whitelists {}.",
            host, host);
    return fill(
        "Your network filter is blocking BroadWorks ({}), received an HTML page (status {}) instead of a call "
        "response. Contact your IT to whitelist {}.",
        host, status, host);
}

// No call could be chosen: tells a call that ended apart from a calling app that is not connected.
QCoro::Task<std::string> reason_for_no_call(bool calls_listed, const XsiSession& session, const BuildSettings& settings)
{
    // Calls were listed but none was chosen, so the text is settled without asking for the
    // registrations.
    if (calls_listed)
        co_return std::string(kCallEnded);
    auto registrations = co_await xsi_request(
        make_xsi_request(session, "GET", xsi_user_root(session) + "/profile/Registrations"), settings);
    // A check that never got an answer says nothing about the calling app, so the text falls back
    // to the ended call.
    if (!registrations) {
        write_log("XSI REG CHECK ERROR: " + registrations.error());
        co_return std::string(kCallEnded);
    }
    // Unlike a transport failure, an error status counts as no registered device. The body is not
    // parsed, hence the fixed false in the log.
    if (registrations->status >= 400) {
        write_log(fill("XSI REG CHECK: status={} body_len={} has_lineport={}", registrations->status,
                       registrations->body.size(), false));
        co_return std::string(kNoCallingApp);
    }
    const auto devices = read_xsi_registrations(registrations->body);
    if (!devices) {
        write_log("XSI REG CHECK ERROR: " + devices.error());
        co_return "XSI registrations could not be read: " + devices.error();
    }
    // One device with a line port is enough: line ports "" and "x" give true and the ended-call
    // text, while an empty list gives false and the calling-app text.
    const bool has_line_port = std::any_of(devices->begin(), devices->end(),
                                           [](const XsiRegistration& device) { return !device.line_port.empty(); });
    write_log(fill("XSI REG CHECK: status={} body_len={} has_lineport={}", registrations->status,
                   registrations->body.size(), has_line_port));
    co_return std::string(has_line_port ? kCallEnded : kNoCallingApp);
}

// Changes only a to z, whatever the locale; plan_action uses it to turn "hold" into the log label
// "HOLD".
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The one request of an action word, and how its answer is logged and judged.
struct ActionPlan {
    std::string method;
    // Complete when planned, query included; carry_out sends it as it stands.
    std::string url;
    std::string label;              // the action in the log lines: "END", "DECLINE", "HOLD", ...
    std::size_t preview_bytes = 0;  // how much of the answer the log shows; 0: only its status
    std::string transport_failure;  // the text before the transport error
    // The rejection for a status of 400 or more; none: every status is success.
    std::function<std::string(std::uint16_t status, const std::string& body)> refusal;
};

// Sends nothing itself: it maps the word to a request for carry_out. Words are compared exactly,
// so "Hold" with a capital ends in the unknown-action error.
std::expected<ActionPlan, std::string> plan_action(const std::string& action, const std::string& call_url,
                                                   const std::string& remote_number,
                                                   const std::optional<std::string>& answer_device,
                                                   const XsiSession& session, const BuildSettings& settings,
                                                   const std::string& data_dir)
{
    if (action == "end" || action == "hangup")
        // A call that is already gone is the outcome the user wanted: a release never fails on its status.
        return ActionPlan{"DELETE", call_url, "END", 0, "XSI end call failed: ", nullptr};
    // The same DELETE as a release, told apart by the query, but here an error status is reported
    // to the caller.
    if (action == "decline" || action == "reject")
        return ActionPlan{"DELETE",
                          call_url + "?decline=true",
                          "DECLINE",
                          200,
                          "XSI decline failed: ",
                          [](std::uint16_t status, const std::string& body) {
                              return fill("decline failed ({}): {}", status, body);
                          }};
    if (action == "answer" || action == "resume" || action == "hold") {
        std::string url = call_url + (action == "hold" ? "/Hold" : "/Talk");
        // The device matters only for an answer; an empty one is left out so that no bare
        // "location=" is sent.
        if (action == "answer" && answer_device && !answer_device->empty())
            url += "?location=" + percent_encode(*answer_device);
        // The lambda copies the action word because the plan outlives this function and calls
        // refusal only after the answer has arrived.
        return ActionPlan{"PUT",
                          std::move(url),
                          upper(action),
                          200,
                          fill("XSI {} failed: ", action),
                          [action](std::uint16_t status, const std::string& body) {
                              return fill("{} failed ({}): {}", action, status, body);
                          }};
    }
    if (action == "transfer") {
        const auto target = transfer_target(remote_number, session.xsi_user_id, settings.default_sip_domain,
                                            phone_region_of(current_settings(data_dir)));
        if (!target) {
            write_log("XSI TRANSFER REFUSED: " + target.error());
            return std::unexpected(target.error());
        }
        return ActionPlan{
            "PUT",
            call_url + "/BlindTransfer?address=" + percent_encode(*target),
            "TRANSFER",
            300,
            "XSI transfer failed: ",
            [](std::uint16_t status, const std::string&) { return fill("Transfer failed ({})", status); }};
    }
    return std::unexpected("Unknown action: " + action);
}

// Plan, session and settings are references used after a suspension, so the caller must keep them
// alive until this finishes; xsi_call_action does so by awaiting it directly.
QCoro::Task<std::expected<void, std::string>> carry_out(const ActionPlan& plan, const XsiSession& session,
                                                        const BuildSettings& settings)
{
    write_log(fill("XSI {}: url={}", plan.label, redact_secrets(plan.url)));
    auto answer = co_await xsi_request(make_xsi_request(session, plan.method, plan.url), settings);
    if (!answer) {
        write_log(fill("XSI {} ERROR: {}", plan.label, answer.error()));
        co_return std::unexpected(plan.transport_failure + answer.error());
    }
    if (plan.preview_bytes == 0)
        write_log(fill("XSI {} RESPONSE: status={}", plan.label, answer->status));
    else
        write_log(fill("XSI {} RESPONSE: status={} body={}", plan.label, answer->status,
                       first_bytes(answer->body, plan.preview_bytes)));
    // With a status of 404, "end" has no refusal and succeeds, while "hold" returns "hold failed
    // (404): " and the body.
    if (plan.refusal && answer->status >= 400)
        co_return std::unexpected(plan.refusal(answer->status, answer->body));
    co_return std::expected<void, std::string>();
}

// The listed call the action is for, or none; reads the calls' details when the list alone cannot
// tell. An error text when those details could not be read.
QCoro::Task<std::expected<std::optional<std::string>, std::string>> choose_call(
    const XsiCallsList& listed, const std::string& body, const std::string& clean_number,
    const XsiActionRequest& request, const XsiSession& session, const BuildSettings& settings)
{
    // The first attempt uses only the list already fetched. Its result is final, even when it is
    // none, unless it asks for details.
    const XsiLookup lookup =
        find_xsi_call_id(body, listed.calls, clean_number, request.ext_tracking_id, request.xsi_call_id);
    if (!lookup.needs_details)
        co_return lookup.call_id;
    // None is returned here, not an error, so the caller goes on to reason_for_no_call; as the
    // list is not empty, the user gets the ended-call text.
    if (listed.calls.size() > kMaxXsiCallsRead) {
        write_log(fill("XSI LOOKUP: {} active calls are more than a user can have, refusing to choose one",
                       listed.calls.size()));
        co_return std::optional<std::string>();
    }
    std::vector<std::string> ids;
    for (const auto& call : listed.calls)
        ids.push_back(call.call_id);
    auto details = co_await read_calls_details(make_xsi_request(session, "GET", ""), xsi_user_root(session) + "/calls",
                                               std::move(ids), settings);
    if (!details) {
        write_log("XSI CALL DETAILS ERROR: " + details.error());
        co_return std::unexpected("XSI call details could not be read: " + details.error());
    }
    // Details are matched by number and tracking id; the request's own XSI call id was already
    // offered to the list lookup above.
    co_return find_call_in_details(*details, clean_number, request.ext_tracking_id);
}

}  // namespace

QCoro::Task<std::expected<void, std::string>> xsi_call_action(AppHandle app, XsiActionRequest request)
{
    // Bound by position, so these names must follow the order and number of the fields in
    // XsiActionRequest. The request is a by-value parameter, which keeps the references valid
    // across each co_await.
    const auto& [action, remote_number, transfer_from, answer_device, ext_tracking_id, xsi_call_id] = request;
    write_log(fill("XSI ACTION: action={} remote={} transfer_from={} device={} ext_tracking_id={} xsi_call_id={}",
                   action, remote_number, debug_optional(transfer_from), debug_optional(answer_device),
                   debug_optional(ext_tracking_id), debug_optional(xsi_call_id)));

    // This one local session serves every request of the action, from the calls list to the final
    // one.
    const auto session = copy_xsi_session(app);
    if (!session)
        co_return std::unexpected(std::string("No active session"));
    if (session->xsi_base_url.empty() || session->xsi_user_id.empty())
        co_return std::unexpected(std::string("XSI not configured"));
    const BuildSettings& settings = build_settings_of(app);

    const std::string calls_url = xsi_user_root(*session) + "/calls";
    write_log("XSI GET: " + redact_secrets(calls_url));
    auto calls = co_await xsi_request(make_xsi_request(*session, "GET", calls_url), settings);
    if (!calls) {
        write_log("XSI GET ERROR: " + calls.error());
        co_return std::unexpected("XSI connection failed: " + calls.error());
    }
    write_log(fill("XSI RESPONSE: status={} body_len={}", calls->status, calls->body.size()));
    if (calls->status >= 400)
        write_log(fill("XSI XML (error {}): {}", calls->status, first_characters(calls->body, 200)));

    // Must precede the status checks: a filter's page sent with status 403 would otherwise be
    // reported as call control not being enabled, and one sent with 200 would reach the XML
    // reader.
    if (looks_like_html(calls->body))
        co_return std::unexpected(filter_page_text(calls->body, calls->status, settings));
    if (calls->status == 401 || calls->status == 403)
        co_return std::unexpected(std::string(kCallControlNotEnabled));

    // Other error statuses, such as 500, get this far too; whether the action goes on then depends
    // on the body reading as a calls list.
    const auto listed = read_xsi_calls(calls->body);
    if (!listed) {
        // Guessing at an unreadable list could act on another call.
        write_log("XSI XML ERROR: " + listed.error());
        co_return std::unexpected("XSI calls list could not be read: " + listed.error());
    }
    // An error record in the list is logged but does not stop the action; the choice goes on with
    // the calls that were read.
    if (listed->error)
        write_log(fill("XSI ERROR INFO: errorCode={} summary={}", listed->error->error_code, listed->error->summary));

    // In a transfer, remote_number is the destination, so the call itself is found by
    // transfer_from. Without transfer_from, remote_number serves for both.
    const std::string& number_to_match = action == "transfer" && transfer_from ? *transfer_from : remote_number;
    const std::string clean_number = digits_only(number_to_match);
    auto call_id = co_await choose_call(*listed, calls->body, clean_number, request, *session, settings);
    // Two layers to unwrap: the outer one fails when the details could not be read, the inner one
    // is empty when no call was chosen.
    if (!call_id)
        co_return std::unexpected(std::move(call_id.error()));
    write_log(fill("XSI LOOKUP: clean_number={} found_call_id={}", clean_number, debug_optional(*call_id)));
    if (!*call_id)
        co_return std::unexpected(co_await reason_for_no_call(!listed->calls.empty(), *session, settings));

    // The id is encoded because it stands as one path segment, to which plan_action appends parts
    // such as "/Hold" or "?decline=true".
    const std::string call_url = xsi_user_root(*session) + "/calls/" + percent_encode(**call_id);
    // Planned only once a call is chosen, so an unknown word or an undiallable transfer number is
    // reported only after the list was fetched and a call found.
    const auto plan =
        plan_action(action, call_url, remote_number, answer_device, *session, settings, app.state->data_dir);
    if (!plan)
        co_return std::unexpected(plan.error());
    co_return co_await carry_out(*plan, *session, settings);
}

}  // namespace quendal
