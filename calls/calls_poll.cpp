#include "calls/calls_poll.h"

namespace quendal {

QCoro::Task<std::expected<std::vector<nlohmann::json>, std::string>> poll_calls(HttpClient&, std::string, std::string)
{
    co_return std::unexpected(std::string("Not available yet"));
}

}  // namespace quendal
