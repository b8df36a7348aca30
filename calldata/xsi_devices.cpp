/*
 * Fetches the signed-in user's device registrations in one GET request and passes the answer on
 * unparsed. The request is built from the session, sent, logged by status and size, and wrapped as
 * JSON.
 */
#include "calldata/xsi_devices.h"

#include "calldata/fill_text.h"
#include "calldata/xsi_request.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/text.h"

namespace quendal {

QCoro::Task<std::expected<JsonAnswer, std::string>> xsi_get_devices(AppHandle app)
{
    // The whole request is put together inside the callback, so the session is not used while the
    // answer is awaited.
    auto request = app.state->session.with([](const std::optional<Session>& s) -> std::optional<XsiRequest> {
        if (!s)
            return std::nullopt;
        return XsiRequest{
            .session_token = s->session_token,
            .method = "GET",
            .xsi_user = s->xsi_user_id,
            .password = s->password,
            .url = s->xsi_base_url + "/v2.0/user/" + percent_encode(s->xsi_user_id) + "/profile/Registrations",
            .body = std::nullopt};
    });
    if (!request)
        co_return std::unexpected(std::string("No active session"));

    write_log("XSI DEVICES: " + escape_control_characters(redact_secrets(request->url)));
    auto answer = co_await xsi_request(std::move(*request), build_settings_of(app));
    if (!answer)
        co_return std::unexpected(std::move(answer.error()));

    write_log(fill("XSI DEVICES RESPONSE: status={} body_len={}", answer->status, answer->body.size()));
    // An error status is only logged, with a short preview; the caller receives it and must check
    // it.
    if (answer->status >= 400)
        write_log(fill("XSI DEVICES (error {}): {}", answer->status,
                       escape_control_characters(first_characters(answer->body, 200))));
    // The body is moved out here, so the log lines that read it have to come first.
    co_return JsonAnswer{nlohmann::json{{"status", answer->status}, {"xml", std::move(answer->body)}}};
}

}  // namespace quendal
