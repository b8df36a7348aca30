#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quendal::platform {

// One request from a page: the command name, its argument object and the window it came from.
struct IpcRequest {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    std::string page_origin;
};

// The reply handle: called exactly once, with the command's JSON value or its error text.
using IpcResult = std::expected<nlohmann::json, std::string>;
using IpcReply = std::function<void(IpcResult)>;

// What the shell calls for every request that passed its capability check.
using IpcHandler = std::function<void(IpcRequest, IpcReply)>;

}  // namespace quendal::platform
