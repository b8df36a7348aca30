/*
 * Builds the on-disk and vault state of a signed-in account, and lets tests write settings and
 * read the log in the same data folder. The constructor stores the session and then the password;
 * the destructor removes the password again.
 */
#include "tests/support/signed_in_home.h"

#include <filesystem>

#include "context/identity.h"

namespace quendal::test {

namespace fs = std::filesystem;

nlohmann::json saved_session(const std::string& account, const std::string& token, const std::string& xsi_base_url)
{
    return {{"session_token", token},     {"user_id", account},    {"extension", "201"},
            {"group_id", "g1"},           {"company_id", nullptr}, {"xsi_base_url", xsi_base_url},
            {"expires_at", "2030-01-01"}, {"xsi_user_id", account}};
}

SignedInHome::SignedInHome(std::string account, std::string token, std::string xsi_base_url, std::string password)
    : account_(std::move(account)),
      token_(std::move(token)),
      password_(std::move(password)),
      vault_(std::string(kIdentifier))
{
    fs::create_directories(data_dir());
    fs::permissions(data_dir(), fs::perms::owner_all);
    // Uses the members because `account` and `token` were moved from in the initializer list.
    write_file(session_file(), saved_session(account_, token_, xsi_base_url).dump(2));
    // Blocks until the vault has answered. A failure does not throw here; it leaves `vault_ready_`
    // false.
    vault_ready_ = QCoro::waitFor(vault_.set(account_, password_)).has_value();
}

SignedInHome::~SignedInHome()
{
    (void)QCoro::waitFor(vault_.remove(account_));
}

void SignedInHome::settings(const nlohmann::json& value) const
{
    write_file(data_dir() + "/settings.json", value.dump(2));
}

std::string SignedInHome::log() const
{
    return read_file(data_dir() + "/quendal.log");
}

void accept_stream(FakeService& service, const std::string& token)
{
    // The handler captures its own copy of the token, as it can run after this function has
    // returned. A different token gets a 401 reply.
    service.on_upgrade("/v1/quendal/ws", [token](const RecordedRequest& request) {
        if (request.query_item("token").toStdString() == token)
            return UpgradeReply{};
        return UpgradeReply{401, R"({"error":"unauthorized"})", false};
    });
}

}  // namespace quendal::test
