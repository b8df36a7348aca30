#include "app/dispatcher.h"

#include "app/local_log.h"

namespace quendal {

bool dispatch_command(AppHandle, platform::IpcRequest request, platform::IpcReply reply)
{
    if (request.command == "log_from_popup") {
        const auto it = request.args.find("message");
        if (it == request.args.end()) {
            reply(
                std::unexpected("invalid args `message` for command `log_from_popup`: command log_from_popup "
                                "missing required key message"));
            return true;
        }
        if (!it->is_string()) {
            reply(
                std::unexpected("invalid args `message` for command `log_from_popup`: invalid type: expected "
                                "a string"));
            return true;
        }
        log_from_popup(it->get<std::string>());
        reply(nlohmann::json());
        return true;
    }
    reply(std::unexpected("Command " + request.command + " not found"));
    return false;
}

}  // namespace quendal
