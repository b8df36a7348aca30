#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "calls/calls_list_entry.h"
#include "core/http_client.h"

namespace quendal {

// The one fetch of the service's calls list: the calls of the answer, read once, or one error text. A
// refused token gives "401 Unauthorized"; any other failure status is an error too, so that a failing
// service never reads as "no calls" (which would close the popups of live calls).
QCoro::Task<std::expected<CallsList, std::string>> poll_calls(HttpClient& client, std::string poll_address,
                                                              std::string token);

// The call objects of a calls-list document: the array at "/data/calls", else (only when that
// pointer finds nothing in an object) the array "calls"; empty when neither holds an array.
std::vector<nlohmann::json> calls_in_document(const nlohmann::json& document);

}  // namespace quendal
