#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>

namespace quendal::platform {

// One action offered to the desktop's global shortcuts: the id it is activated by, the text the
// desktop's dialog shows, and (once registered) the keys the user bound to it, as the desktop
// describes them ("" while none are bound).
struct GlobalShortcut {
    std::string id;
    std::string description;
    std::string trigger;
};

// The desktop's global shortcuts: the program registers its actions, the user binds keys to them in
// the desktop's own dialog, and the desktop tells the program when one is pressed, wherever the
// focus is.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // Whether the desktop offers global shortcuts at all.
    virtual QCoro::Task<bool> available() = 0;
    // Registers `shortcuts` for this program; the shortcuts as the desktop holds them (with their
    // triggers), or the text saying why not.
    virtual QCoro::Task<std::expected<std::vector<GlobalShortcut>, std::string>> register_shortcuts(
        std::vector<GlobalShortcut> shortcuts) = 0;
    // Called with a shortcut's id each time the user presses its keys.
    virtual void on_activated(std::function<void(const std::string& id)> handler) = 0;
};

// The desktop's global shortcuts on the session bus.
std::unique_ptr<GlobalShortcuts> session_global_shortcuts();

}  // namespace quendal::platform
