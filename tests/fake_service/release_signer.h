#pragma once

#include <string>

#include <QByteArray>

namespace quendal::test {

// A minisign key pair made in memory, as the release store's stand-in signs with: the public key in
// the build setting's form and signature files as minisign writes them (over the BLAKE2b hash).
class ReleaseSigner {
public:
    ReleaseSigner();

    bool ok() const { return ok_; }
    // The public key file, base64 encoded once more (the build setting's form).
    std::string configured_public_key() const;
    // The detached signature file of `content` with `trusted_comment`.
    std::string signature_file(const QByteArray& content, const std::string& trusted_comment) const;

private:
    bool ok_ = false;
    unsigned char key_id_[8]{};
    unsigned char public_key_[32]{};
    unsigned char secret_key_[64]{};
};

}  // namespace quendal::test
