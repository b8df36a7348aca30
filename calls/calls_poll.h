#pragma once

#include <expected>
#include <string>
#include <vector>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "app/http_client.h"

namespace quendal {

// The one fetch of the service's calls list: the call objects of the answer, or one error text.
QCoro::Task<std::expected<std::vector<nlohmann::json>, std::string>> poll_calls(HttpClient& client,
                                                                                std::string poll_address,
                                                                                std::string token);

}  // namespace quendal
