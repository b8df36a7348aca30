/*
 * Reads several calls' details at once: one task per call id is started, then the tasks are
 * awaited in the order of the ids. Each task ends as a call, as nothing when the call is gone, or
 * as an error text. The calls found are gathered into one list, which is given out only if no task
 * failed.
 */
#include "calldata/xsi_call_details.h"

#include <optional>

#include "calldata/fill_text.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/text.h"

namespace quendal {

namespace {

// One call's details; nothing when the call is gone.
using DetailsResult = std::expected<std::optional<XsiCall>, std::string>;

// The parameters are taken by value because the coroutine outlives the loop pass that starts it:
// they live in its own frame while it waits for the answer.
QCoro::Task<DetailsResult> read_call_details(XsiRequest request, std::string call_id, BuildSettings settings)
{
    const std::string url = request.url;
    write_log(fill("XSI CALL DETAILS: url={}", escape_control_characters(redact_secrets(url))));
    auto answer = co_await xsi_request(std::move(request), std::move(settings));
    if (!answer)
        co_return std::unexpected(fill("call {}: {}", call_id, answer.error()));
    write_log(fill("XSI CALL DETAILS RESPONSE: status={} body_len={}", answer->status, answer->body.size()));
    // Must come before the general error test below, which would turn a call that has just ended
    // into a failure of the whole read.
    if (answer->status == 404)
        co_return std::optional<XsiCall>();
    if (answer->status >= 400)
        co_return std::unexpected(fill("call {}: status {}", call_id, answer->status));
    auto call = read_xsi_call(answer->body);
    if (!call)
        co_return std::unexpected(fill("call {}: {}", call_id, call.error()));
    co_return std::optional<XsiCall>(std::move(*call));
}

}  // namespace

QCoro::Task<std::expected<std::vector<XsiCall>, std::string>> read_calls_details(XsiRequest credentials,
                                                                                 std::string calls_url,
                                                                                 std::vector<std::string> call_ids,
                                                                                 BuildSettings settings)
{
    // Every request is started before the first is awaited: the tasks run from their creation.
    std::vector<QCoro::Task<DetailsResult>> reads;
    for (const auto& id : call_ids) {
        // Each request is its own copy, so the token, user and password carry over while the
        // method, address and body are replaced.
        XsiRequest request = credentials;
        request.method = "GET";
        request.url = calls_url + "/" + percent_encode(id);
        request.body = std::nullopt;
        reads.push_back(read_call_details(std::move(request), id, settings));
    }
    std::vector<XsiCall> details;
    std::optional<std::string> failure;
    // The loop goes on after a failure, so every started request is awaited. The error kept is the
    // first in the order of the ids, not the first in time. With ids A, B, C and B gone, the
    // result is A, C.
    for (auto& read : reads) {
        DetailsResult result = co_await std::move(read);
        if (!result) {
            if (!failure)
                failure = result.error();
        } else if (*result) {
            details.push_back(std::move(**result));
        }
    }
    if (failure)
        co_return std::unexpected(*failure);
    co_return details;
}

}  // namespace quendal
