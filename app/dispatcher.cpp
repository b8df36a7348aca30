#include "app/dispatcher.h"

#include <utility>

#include "app/command_runner.h"
#include "app/panels.h"

namespace quendal {

bool dispatch_command(AppHandle app, platform::IpcRequest request, platform::IpcReply reply)
{
    const auto& table = commands();
    const auto it = table.find(request.command);
    if (it == table.end()) {
        reply(std::unexpected("Command " + request.command + " not found"));
        return false;
    }
    if (settings_page_asks_for_itself(app, request.window_label, request.command, request.args)) {
        bring_settings_forward(app);
        reply(nlohmann::json());
        return true;
    }
    it->second(app, it->first, request.args, std::move(reply));
    return true;
}

std::vector<std::string> command_names()
{
    std::vector<std::string> names;
    for (const auto& [name, runner] : commands())
        names.push_back(name);
    return names;
}

}  // namespace quendal
