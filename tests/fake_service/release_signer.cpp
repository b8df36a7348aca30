/*
 * Makes a throwaway Ed25519 key pair with libsodium and writes its public key and signatures in
 * minisign's text formats. The constructor fills the keys and a random key id; the same id goes
 * into both outputs, which lets a verifier match a signature to its key. Check ok() before relying
 * on either.
 */
#include "tests/fake_service/release_signer.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace quendal::test {

namespace {

std::string base64_of(const unsigned char* bytes, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toBase64().toStdString();
}

std::string key_id_text(const unsigned char* id)
{
    // minisign names the key id in upper-case hex, most significant byte first.
    std::string text;
    char digits[3];
    // The id is stored least significant byte first, so bytes 01 02 to 08 print as
    // 0807060504030201.
    for (int i = 7; i >= 0; --i) {
        std::snprintf(digits, sizeof digits, "%02X", id[i]);
        text += digits;
    }
    return text;
}

}  // namespace

ReleaseSigner::ReleaseSigner()
{
    // sodium_init() returns 1 when the library is already initialised, so a second signer in the
    // process still succeeds.
    ok_ = sodium_init() >= 0 && crypto_sign_keypair(public_key_, secret_key_) == 0;
    randombytes_buf(key_id_, sizeof key_id_);
}

std::string ReleaseSigner::configured_public_key() const
{
    // 2 + 8 + 32 = 42 bytes, which encode to 56 base64 characters without padding.
    std::vector<unsigned char> line = {'E', 'd'};
    line.insert(line.end(), key_id_, key_id_ + sizeof key_id_);
    line.insert(line.end(), public_key_, public_key_ + sizeof public_key_);
    const std::string file = "untrusted comment: minisign public key " + key_id_text(key_id_) + "\n" +
                             base64_of(line.data(), line.size()) + "\n";
    return QByteArray::fromStdString(file).toBase64().toStdString();
}

std::string ReleaseSigner::signature_file(const QByteArray& content, const std::string& trusted_comment) const
{
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()), nullptr, 0);
    // "ED" marks a signature over the 64-byte hash; "Ed" would tell a verifier to check the raw
    // content.
    std::vector<unsigned char> line = {'E', 'D'};
    line.insert(line.end(), key_id_, key_id_ + sizeof key_id_);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key_);
    line.insert(line.end(), signature, signature + sizeof signature);

    // Covers the bare 64 signature bytes and the comment's text, without its "trusted comment: "
    // label or newline, so changing either breaks verification.
    std::vector<unsigned char> global_message(signature, signature + sizeof signature);
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), secret_key_);

    return "untrusted comment: signature from the release store\n" + base64_of(line.data(), line.size()) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64_of(global, sizeof global) + "\n";
}

}  // namespace quendal::test
