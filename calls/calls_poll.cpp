/*
 * Fetches the calls list and digs the array of calls out of the answer. Transport failures,
 * refusing statuses and unreadable bodies become error texts, while a JSON answer without a calls
 * array gives an empty list.
 */
#include "calls/calls_poll.h"
#include "platform/outside_json.h"

#include <utility>

#include "core/service_endpoints.h"

namespace quendal {

std::vector<nlohmann::json> calls_in_document(const nlohmann::json& document)
{
    const nlohmann::json* found = nullptr;
    if (document.is_object()) {
        auto data = document.find("data");
        if (data != document.end() && data->is_object()) {
            if (auto calls = data->find("calls"); calls != data->end())
                found = &*calls;
        }
        // A "calls" key inside "data" settles the search whatever its type: with {"data":
        // {"calls": null}, "calls": [...]} the outer array is not used and the result is empty.
        if (!found) {
            if (auto calls = document.find("calls"); calls != document.end())
                found = &*calls;
        }
    }
    if (!found || !found->is_array())
        return {};
    return std::vector<nlohmann::json>(found->begin(), found->end());
}

QCoro::Task<std::expected<CallsList, std::string>> poll_calls(HttpClient& client, std::string poll_address,
                                                              std::string token)
{
    auto answer =
        co_await client.send(signed_request("GET", std::move(poll_address), token, service_endpoints::kPoll.limit));
    if (!answer)
        co_return std::unexpected("Connection error: " + answer.error().message);
    // Tested before the general check, which would otherwise report it as "HTTP status 401".
    if (answer->status == 401)
        co_return std::unexpected(std::string("401 Unauthorized"));
    if (answer->status >= 400)
        co_return std::unexpected("HTTP status " + std::to_string(answer->status));

    nlohmann::json document = parse_outside_json(answer->body);
    if (document.is_discarded())
        co_return std::unexpected("Parse error: the answer is not JSON (" + std::to_string(answer->body.size()) +
                                  " bytes)");
    co_return read_calls_list(calls_in_document(document));
}

}  // namespace quendal
