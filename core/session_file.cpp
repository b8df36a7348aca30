#include "core/session_file.h"

#include <filesystem>

#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/session_json.h"
#include "core/session_vault.h"
#include "platform/outside_json.h"
#include "platform/vault.h"

namespace quendal {

namespace {

void remove_session_file(const std::string& data_dir)
{
    std::error_code ignored;
    std::filesystem::remove(session_path(data_dir), ignored);
}

// The legacy plain-text password of an old "session.json", when it holds a non-empty one.
std::optional<std::string> legacy_password(const std::string& text)
{
    const auto value = parse_outside_json(text);
    auto password = string_field(value, "xsi_password");
    if (password && password->empty())
        return std::nullopt;
    return password;
}

}  // namespace

std::string session_path(const std::string& data_dir)
{
    return data_file(data_dir, "session.json");
}

void save_session(const std::string& data_dir, const Session& session)
{
    if (auto text = serialize_session(session))
        (void)write_state_file(session_path(data_dir), *text);
}

QCoro::Task<std::optional<Session>> load_session(std::string data_dir, platform::Vault& vault)
{
    const auto text = read_state_file(session_path(data_dir));
    if (!text)
        co_return std::nullopt;
    auto read = deserialize_session(*text);
    if (!read)
        co_return std::nullopt;
    Session session = std::move(*read);

    // The file may be rewritten only once it no longer holds the only copy of a password: while the
    // vault has not taken the legacy password, the file keeps it and the session uses it from there.
    std::optional<std::string> password_only_in_file;
    if (auto legacy = legacy_password(*text)) {
        const bool stored = co_await vault_set_password(vault, session.xsi_user_id, *legacy);
        write_log("KEYRING: migrated legacy plaintext password to credential vault");
        if (stored)
            save_session(data_dir, session);
        else
            password_only_in_file = std::move(legacy);
    }

    // The vault entry follows the canonical account. The old entry goes only once the new one holds
    // the password, and the file records the new account only once the vault has followed.
    std::optional<std::string> moved_password;
    bool vault_follows_account = true;
    if (!session.user_id.empty() && !session.xsi_user_id.empty() && session.user_id != session.xsi_user_id) {
        write_log("MIGRATION: xsi_user_id corrected: '" + session.xsi_user_id + "' -> '" + session.user_id +
                  "' (canonical from session)");
        auto old_entry = co_await vault.get(session.xsi_user_id);
        if (old_entry) {
            moved_password = *old_entry;
            if (co_await vault_set_password(vault, session.user_id, *old_entry))
                co_await vault_delete_password(vault, session.xsi_user_id);
            else
                vault_follows_account = false;
        } else if (!old_entry.error().not_found()) {
            vault_follows_account = false;
        }
        session.xsi_user_id = session.user_id;
        if (vault_follows_account && !password_only_in_file)
            save_session(data_dir, session);
    }

    if (session.auth_method == "oauth") {
        session.password.clear();
        co_return session;
    }

    if (password_only_in_file) {
        session.password = std::move(*password_only_in_file);
        co_return session;
    }

    auto entry = co_await vault.get(session.xsi_user_id);
    if (!entry && moved_password && !vault_follows_account) {
        // The move to the canonical account failed; the password read from the old entry still holds.
        entry = *moved_password;
    }
    if (!entry) {
        if (!entry.error().not_found() || !vault_follows_account) {
            // A locked keyring, a secret store not yet up at login or one that does not answer in time
            // proves nothing about the session: keep the file for the next start.
            write_log("KEYRING: could not read password for user '" + session.xsi_user_id +
                      "', keeping the stored session: " + entry.error().message);
            co_return std::nullopt;
        }
        write_log("KEYRING: no password for user '" + session.xsi_user_id +
                  "', session can't do XSI call control, invalidating");
        remove_session_file(data_dir);
        co_return std::nullopt;
    }
    if (entry->empty()) {
        write_log("KEYRING: password entry exists but is empty, invalidating session");
        remove_session_file(data_dir);
        co_return std::nullopt;
    }
    session.password = std::move(*entry);
    co_return session;
}

QCoro::Task<> clear_session(std::string data_dir, platform::Vault& vault)
{
    if (const auto text = read_state_file(session_path(data_dir))) {
        if (const auto stored = deserialize_session(*text); stored && !stored->xsi_user_id.empty())
            co_await vault_delete_password(vault, stored->xsi_user_id);
    }
    remove_session_file(data_dir);
}

nlohmann::json get_session(AppHandle app)
{
    return app.state->session.with([](const std::optional<Session>& session) -> nlohmann::json {
        if (!session)
            return nullptr;
        return {{"user_id", session->user_id}, {"extension", session->extension}, {"group_id", session->group_id}};
    });
}

}  // namespace quendal
