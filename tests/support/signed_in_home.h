#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/qt/keychain_vault.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/temp_home.h"

namespace quendal::test {

// The session file a signed-in program leaves behind, for `account` with the session token `token`.
nlohmann::json saved_session(const std::string& account, const std::string& token,
                             const std::string& xsi_base_url = "https://xsi.invalid");

// A fresh home whose data folder holds a saved session of `account` and whose XSI password is in the
// real credential vault (the Secret Service that scripts/test provides), so that the program started
// there resumes signed in. The vault entry is removed again with the object.
class SignedInHome {
public:
    SignedInHome(std::string account, std::string token, std::string xsi_base_url = "https://xsi.invalid",
                 std::string password = "xsi-secret");
    ~SignedInHome();
    SignedInHome(const SignedInHome&) = delete;
    SignedInHome& operator=(const SignedInHome&) = delete;

    // Whether the password could be stored: without a Secret Service the program would not resume.
    bool vault_ready() const { return vault_ready_; }
    const std::string& account() const { return account_; }
    const std::string& token() const { return token_; }
    const std::string& password() const { return password_; }
    std::string path() const { return home_.path(); }
    std::string data_dir() const { return home_.data_dir(); }
    std::string session_file() const { return data_dir() + "/session.json"; }

    // Writes "settings.json" of the data folder.
    void settings(const nlohmann::json& value) const;

    std::string log() const;
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

private:
    TempHome home_;
    std::string account_;
    std::string token_;
    std::string password_;
    platform::KeychainVault vault_;
    bool vault_ready_ = false;
};

// Makes `service` take the call-event stream of a program signed in with `token` (any other token is
// refused with 401), at the stream address the program derives from the service base address.
void accept_stream(FakeService& service, const std::string& token);

}  // namespace quendal::test
