/*
 * Binds five call actions to desktop-wide keys by one of two routes. Where the shortcuts portal
 * accepts them, a pressed key comes back into this process and starts the action through
 * start_call_verb. Otherwise, on GNOME, a custom shortcut launches the program with the action as
 * an option. app.state->portal_shortcuts decides between the two: register_call_shortcuts fills it
 * on success, and from then on the listing shows the portal's keys and set_call_shortcut refuses
 * to write GNOME's.
 */
#include "app/call_shortcuts.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <QString>

#include "app/call_verbs.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "platform/custom_keybindings.h"
#include "platform/global_shortcuts.h"
#include "platform/system.h"

namespace quendal {

namespace {

// The actions a shortcut may run: the id (the command line's word), the label the settings page and
// GNOME's list show, and the text of the desktop's shortcut dialog.
struct ShortcutAction {
    // One word serves as portal id, key to the GNOME slot, command-line option and the verb
    // run_call_verb looks up, so it has to match an entry of kPlans in call_verbs.cpp.
    std::string_view id;
    std::string_view label;
    std::string_view description;
};

constexpr std::array<ShortcutAction, 5> kActions{{
    {"answer", "Answer", "Answer the ringing call"},
    {"decline", "Decline", "Decline the ringing call"},
    {"hang-up", "Hang up", "Hang up the call in progress"},
    {"hold", "Hold", "Put the call in progress on hold"},
    {"resume", "Resume", "Take the call in progress off hold"},
}};

constexpr std::string_view kSetElsewhere =
    "This desktop's shortcuts are set in its own keyboard settings: bind the command shown to the keys you want";

// The program as a shortcut's command starts it: its own path where that needs no quoting, else its
// name on the search path.
std::string program_command(AppHandle app)
{
    const auto path = app.system ? app.system->executable_path() : std::nullopt;
    // Only letters, digits and / . _ - pass: /usr/bin/quendal is used as it is, while a path with
    // a space, such as /opt/my apps/quendal, falls back to the bare name. The cast keeps negative
    // char values away from isalnum, where they would be undefined behaviour.
    if (path && !path->empty() && std::ranges::all_of(*path, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-';
        }))
        return *path;
    return "quendal";
}

std::string command_of(AppHandle app, std::string_view id)
{
    return program_command(app) + " --" + std::string(id);
}

bool on_gnome()
{
    // The variable is a colon-separated list, so ubuntu:GNOME matches by its second entry; unset,
    // it matches nothing.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    return desktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

// The action's keys among GNOME's custom shortcuts ("" when it has none).
std::string gnome_binding(const std::vector<platform::CustomKeybinding>& keybindings, std::string_view id)
{
    const std::string slot = platform::custom_keybinding_slot(std::string(id));
    const auto it = std::ranges::find(keybindings, slot, &platform::CustomKeybinding::slot);
    return it == keybindings.end() ? std::string() : it->binding;
}

void log_outcome(const std::string& id, const std::expected<void, std::string>& outcome)
{
    if (!outcome)
        write_log("GLOBAL SHORTCUT: " + id + " not done: " + escape_control_characters(outcome.error()));
}

}  // namespace

QCoro::Task<> register_call_shortcuts(AppHandle app, platform::GlobalShortcuts& shortcuts)
{
    if (!co_await shortcuts.available()) {
        write_log("GLOBAL SHORTCUTS: the desktop has no global shortcuts portal");
        co_return;
    }
    // Set before registering, so that no press finds the handler missing. The check keeps out ids
    // beyond kActions, even lookup, which run_call_verb would accept.
    shortcuts.on_activated([app](const std::string& id) {
        if (std::ranges::find(kActions, id, &ShortcutAction::id) == kActions.end())
            return;
        write_log("GLOBAL SHORTCUT: " + id + " pressed");
        // The callback holds its own copy of id, because the action may finish after this handler
        // has returned.
        start_call_verb(app, id, [id](const std::expected<void, std::string>& outcome) { log_outcome(id, outcome); });
    });
    std::vector<platform::GlobalShortcut> offered;
    for (const ShortcutAction& action : kActions)
        offered.push_back({std::string(action.id), std::string(action.description), {}});
    const auto bound = co_await shortcuts.register_shortcuts(std::move(offered));
    if (!bound) {
        write_log("GLOBAL SHORTCUTS: not registered: " + bound.error());
        co_return;
    }
    std::map<std::string, std::string> triggers;
    std::string listed;
    for (const platform::GlobalShortcut& shortcut : *bound) {
        triggers[shortcut.id] = shortcut.trigger;
        listed += " " + shortcut.id + "=" + (shortcut.trigger.empty() ? "(none)" : shortcut.trigger);
    }
    // Only a successful registration gets here; a failed one leaves the stored value alone, so
    // GNOME's custom shortcuts stay in use.
    app.state->portal_shortcuts.set(std::move(triggers));
    write_log("GLOBAL SHORTCUTS: registered with the desktop portal:" + escape_control_characters(listed));
}

nlohmann::json get_call_shortcuts(AppHandle app)
{
    const auto portal = app.state->portal_shortcuts.get();
    // The portal wins even on GNOME: the custom shortcuts are read only when no portal
    // registration is stored.
    const bool gnome = !portal && on_gnome();
    std::vector<platform::CustomKeybinding> custom;
    if (gnome) {
        auto read = platform::read_custom_keybindings();
        // A failed read leaves the list empty, so the answer still says gnome but shows no keys
        // for any action.
        if (read)
            custom = std::move(*read);
        else
            write_log("SHORTCUTS: GNOME's custom shortcuts could not be read: " + read.error());
    }
    nlohmann::json actions = nlohmann::json::array();
    for (const ShortcutAction& action : kActions) {
        const std::string id(action.id);
        std::string binding;
        // An action the portal did not return shows as unbound.
        if (portal)
            binding = portal->contains(id) ? portal->at(id) : std::string();
        else if (gnome)
            binding = gnome_binding(custom, action.id);
        // nlohmann::json turns a list made up of pairs that start with a string into an object, so
        // each action becomes one object with four keys.
        actions.push_back({{"action", id},
                           {"label", std::string(action.label)},
                           {"command", command_of(app, action.id)},
                           {"binding", binding}});
    }
    return {{"desktop", portal ? "portal" : gnome ? "gnome" : "other"}, {"actions", actions}};
}

std::expected<void, std::string> set_call_shortcut(AppHandle app, const std::string& action, const std::string& binding)
{
    const auto it = std::ranges::find(kActions, action, &ShortcutAction::id);
    if (it == kActions.end())
        return std::unexpected("Unknown action: " + action);
    if (app.state->portal_shortcuts.get() || !on_gnome())
        return std::unexpected(std::string(kSetElsewhere));
    // The same slot that gnome_binding looks up, so the listing finds again what is written here.
    const std::string slot = platform::custom_keybinding_slot(action);
    if (binding.empty()) {
        write_log("SHORTCUTS: removing the GNOME shortcut of " + action);
        return platform::remove_custom_keybinding(slot);
    }
    auto written = platform::write_custom_keybinding(platform::CustomKeybinding{
        .slot = slot,
        .name = "Quendal: " + std::string(it->label),
        .command = command_of(app, action),
        .binding = binding,
    });
    write_log("SHORTCUTS: GNOME shortcut of " + action + " " +
              (written ? "set to " + escape_control_characters(binding)
                       : "refused: " + escape_control_characters(written.error())));
    return written;
}

}  // namespace quendal
