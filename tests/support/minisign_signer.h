#pragma once

#include <string>

#include <QTemporaryDir>

namespace quendal::test {

// A key pair made by Debian's minisign (no password, as CI has no standard input), and signatures
// made with it, in the forms the build and the release manifest carry them.
class MinisignSigner {
public:
    MinisignSigner();

    bool ok() const { return ok_; }
    // The public key file, base64 encoded once more (the build setting's form).
    std::string configured_public_key() const;
    // The signature file of `content` with `trusted_comment`, base64 encoded (the manifest's form);
    // empty when minisign failed. `legacy` signs the content itself rather than its hash.
    std::string sign(const std::string& content, const std::string& trusted_comment, bool legacy = false) const;
    // The signature file itself, not encoded.
    std::string signature_file(const std::string& content, const std::string& trusted_comment,
                               bool legacy = false) const;

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

std::string base64(const std::string& bytes);

}  // namespace quendal::test
