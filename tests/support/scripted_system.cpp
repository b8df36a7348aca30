/*
 * Looks up each answer in tables the test fills and logs process queries, stops and starts, failed
 * attempts included. One mutex guards the private logs, and their getters return copies made under
 * it. The public tables can be changed by a test without that lock, so fill them before another
 * thread starts calling. The clipboard and notification methods take no lock.
 */
#include "tests/support/scripted_system.h"

namespace quendal::test {

std::vector<std::uint32_t> ScriptedSystem::alive_queries() const
{
    std::lock_guard guard(mutex_);
    return alive_queries_;
}

std::vector<std::uint32_t> ScriptedSystem::stopped() const
{
    std::lock_guard guard(mutex_);
    return stopped_;
}

std::vector<std::pair<std::string, std::vector<std::string>>> ScriptedSystem::started() const
{
    std::lock_guard guard(mutex_);
    return started_;
}

std::optional<bool> ScriptedSystem::process_alive(std::uint32_t queried) const
{
    std::lock_guard guard(mutex_);
    alive_queries_.push_back(queried);
    const auto it = alive.find(queried);
    // A listed pid may hold nullopt, which is passed on as it is; only an unlisted pid becomes
    // false.
    return it == alive.end() ? std::optional<bool>(false) : it->second;
}

std::optional<bool> ScriptedSystem::runs_this_program(std::uint32_t queried) const
{
    std::lock_guard guard(mutex_);
    const auto it = ours.find(queried);
    return it == ours.end() ? std::optional<bool>(true) : it->second;
}

std::vector<std::uint32_t> ScriptedSystem::same_session_instances() const
{
    // The counter is atomic because this method does not take the mutex.
    ++instance_queries_;
    return instances;
}

std::expected<void, std::string> ScriptedSystem::stop_process(std::uint32_t stopped)
{
    std::lock_guard guard(mutex_);
    // Logged before the failure check. `alive` stays unchanged, so `process_alive` keeps giving
    // its scripted answer even after a successful stop.
    stopped_.push_back(stopped);
    if (const auto it = stop_fails.find(stopped); it != stop_fails.end())
        return std::unexpected(it->second);
    return {};
}

std::expected<void, std::string> ScriptedSystem::start_detached(const std::string& program,
                                                                const std::vector<std::string>& args)
{
    std::lock_guard guard(mutex_);
    started_.emplace_back(program, args);
    // The error for this program wins over `start_fails`, which applies to every other program.
    if (const auto it = start_fails_for.find(program); it != start_fails_for.end())
        return std::unexpected(it->second);
    if (start_fails)
        return std::unexpected(*start_fails);
    return {};
}

std::expected<void, std::string> ScriptedSystem::set_clipboard_text(const std::string& text)
{
    if (clipboard_fails)
        return std::unexpected(*clipboard_fails);
    clipboard = text;
    return {};
}

std::expected<std::optional<std::vector<std::string>>, std::string> ScriptedSystem::notification_entries() const
{
    if (notification_read_fails)
        return std::unexpected(*notification_read_fails);
    // Success without a list means there is no store; an existing store without entries gives an
    // empty list instead.
    if (!notification_store)
        return std::optional<std::vector<std::string>>();
    std::vector<std::string> names;
    for (const auto& [name, values] : *notification_store)
        names.push_back(name);
    return std::optional<std::vector<std::string>>(std::move(names));
}

std::optional<std::uint32_t> ScriptedSystem::notification_value(const std::string& entry, const std::string& name) const
{
    if (!notification_store)
        return std::nullopt;
    // The search goes on past an entry that lacks the value, so with duplicate entry names a later
    // one can still answer.
    for (const auto& [entry_name, values] : *notification_store)
        if (entry_name == entry)
            if (const auto it = values.find(name); it != values.end())
                return it->second;
    return std::nullopt;
}

std::expected<void, std::string> ScriptedSystem::set_notification_value(const std::string& entry,
                                                                        const std::string& name, std::uint32_t value)
{
    if (notification_write_fails)
        return std::unexpected(*notification_write_fails);
    // The first write creates the store, after which `notification_entries` reports a list instead
    // of nullopt.
    if (!notification_store)
        notification_store.emplace();
    for (auto& [entry_name, values] : *notification_store)
        if (entry_name == entry) {
            // Adds or overwrites this one value; the entry's other values and its place in the
            // order remain.
            values[name] = value;
            return {};
        }
    notification_store->push_back({entry, {{name, value}}});
    return {};
}

}  // namespace quendal::test
