#pragma once

#include <expected>
#include <string>

#include <QTemporaryDir>

namespace quendal::test {

// A throwaway certificate authority made with the openssl command for one test, and a server
// certificate it signed for one host name. Nothing here is trusted anywhere until `trust_in_home`
// adds the authority to a home's certificate database.
class TestAuthority {
public:
    explicit TestAuthority(std::string host);

    // Whether the authority and the server certificate were made; otherwise `error()` says why.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& host() const { return host_; }
    std::string authority_file() const { return dir_.filePath("authority.pem").toStdString(); }
    std::string certificate_file() const { return dir_.filePath("server.pem").toStdString(); }
    std::string key_file() const { return dir_.filePath("server.key").toStdString(); }

    // Adds the authority, trusted for web servers, to the NSS database of `home` ("$HOME/.pki/nssdb"),
    // the store in which the webview of a program run with that HOME looks for local authorities.
    std::expected<void, std::string> trust_in_home(const std::string& home) const;

private:
    std::string host_;
    QTemporaryDir dir_;
    std::string error_;
};

}  // namespace quendal::test
