#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quendal::platform {

// The outcome of one action the desktop asked for: nothing when done, else the text saying why not.
using ApplicationActionDone = std::function<void(const std::expected<void, std::string>&)>;
// Carries out one action by name and answers through `done`, once.
using ApplicationActionRunner = std::function<void(const std::string& action, ApplicationActionDone done)>;

// The program's actions offered to the desktop (`org.freedesktop.Application` `ActivateAction` on the
// session bus under the program's own name): what a dock's menu, a launcher or a key binding asks
// for. Only callers of the same user are served. Lives as long as the object.
class ApplicationActions {
public:
    virtual ~ApplicationActions() = default;
};

// Offers `actions` on the session bus under `app_id` (the object path is the id with its dots as
// slashes). The text says why when the bus or the name cannot be had.
std::expected<std::unique_ptr<ApplicationActions>, std::string> offer_application_actions(
    const std::string& app_id, std::vector<std::string> actions, ApplicationActionRunner runner);

}  // namespace quendal::platform
