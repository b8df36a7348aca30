/*
 * Places a call by posting the address to the platform in the name of the signed-in user. The
 * session is copied and checked first, then the URL is built, the request is sent, and the status
 * decides between success and a text for the user. The answer's body matters only for the log and
 * for explaining a refusal.
 */
#include "calldata/xsi_new_call.h"

#include "calldata/fill_text.h"
#include "calldata/xsi_documents.h"
#include "calldata/xsi_request.h"
#include "calldata/xsi_session.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/text.h"

namespace quendal {

namespace {

// The platform's refusal in the user's words: its own summary when the answer is an error document.
std::string refusal_text(std::uint16_t status, const std::string& body)
{
    // A body that is not an error document is no failure here: it leads to the general sentence
    // below, as does one with both summaries empty.
    const auto info = read_xsi_error_info(body);
    if (info) {
        const std::string& reason = info->summary_english.empty() ? info->summary : info->summary_english;
        if (!reason.empty())
            return fill("Call not placed ({}): {}", status, escape_control_characters(first_characters(reason, 300)));
    }
    return fill("Call not placed: the phone system refused the call ({}).", status);
}

}  // namespace

std::string xsi_new_call_url(const std::string& user_root, const std::string& address)
{
    // The address is encoded because it sits in the query, where a bare "+" as in
    // "tel:+15552220002" may be read as a space.
    return user_root + "/calls/new?address=" + percent_encode(address);
}

QCoro::Task<std::expected<void, std::string>> xsi_new_call(AppHandle app, std::string address)
{
    const auto session = copy_xsi_session(app);
    if (!session)
        co_return std::unexpected(std::string("No active session"));
    // With either part empty the URL would lack its server or its user, so nothing is sent.
    if (session->xsi_base_url.empty() || session->xsi_user_id.empty())
        co_return std::unexpected(std::string("XSI not configured"));

    const std::string url = xsi_new_call_url(xsi_user_root(*session), address);
    write_log("XSI NEW CALL: url=" + redact_secrets(url));
    const auto answer = co_await xsi_request(make_xsi_request(*session, "POST", url), build_settings_of(app));
    if (!answer) {
        write_log("XSI NEW CALL ERROR: " + answer.error());
        co_return std::unexpected("Call not placed: " + answer.error());
    }
    write_log(fill("XSI NEW CALL RESPONSE: status={} body={}", answer->status,
                   escape_control_characters(first_bytes(answer->body, 300))));
    // The limit is 300, not 400: a redirect answer also means that the call was not placed.
    if (answer->status >= 300)
        co_return std::unexpected(refusal_text(answer->status, answer->body));
    co_return std::expected<void, std::string>();
}

}  // namespace quendal
