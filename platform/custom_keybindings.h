#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quendal::platform {

// A keyboard shortcut of the user's own in the desktop's keyboard settings: pressing `binding` runs
// `command`, wherever the focus is. `slot` is where the desktop keeps it (on GNOME, the settings path
// of the entry).
struct CustomKeybinding {
    std::string slot;
    std::string name;
    std::string command;
    std::string binding;  // "<Control><Alt>a"; "" while no keys are bound
};

// Every custom keyboard shortcut the desktop holds, in its order; the text when they cannot be read.
std::expected<std::vector<CustomKeybinding>, std::string> read_custom_keybindings();

// Writes `keybinding` at its slot, which joins the desktop's list when it is not there yet. Refused,
// with the text the user reads, when the keys are no key combination or when another shortcut (one
// of the user's own or one of the desktop's) already uses them.
std::expected<void, std::string> write_custom_keybinding(const CustomKeybinding& keybinding);

// Takes the shortcut at `slot` out of the desktop's list and clears its keys.
std::expected<void, std::string> remove_custom_keybinding(const std::string& slot);

// Where the program keeps its own shortcut named `id` ("answer").
std::string custom_keybinding_slot(const std::string& id);

}  // namespace quendal::platform
