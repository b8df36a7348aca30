#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quendal {

// The key that update packages must be signed with: an Ed25519 public key in minisign's text form
// (an untrusted comment line naming the key id, then the key line in base64), the whole text base64
// encoded once more, as the build carries it.
struct UpdatePublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view configured);

// Checks a package against its signature: the signature text is a minisign signature file (four
// lines), base64 encoded once more as the release manifest carries it. The signature must be made by
// `key` (same key id) over the package bytes, raw or BLAKE2b-hashed, and its trusted comment must
// carry a valid global signature. Answers the trusted comment, whose text the signer vouches for.
std::expected<std::string, std::string> verify_update_signature(const UpdatePublicKey& key, std::string_view package,
                                                                std::string_view signature);

// The same for a signature file as minisign writes it (not encoded once more), such as the
// detached signature published beside the release manifest.
std::expected<std::string, std::string> verify_signature_file(const UpdatePublicKey& key, std::string_view content,
                                                              std::string_view signature_file);

// The value of one "{name}:" word of a trusted comment ("timestamp:… file:… version:0.12.0"); empty
// when it has none or more than one.
std::string trusted_comment_word(std::string_view trusted_comment, std::string_view name);

// The "version:" word.
std::string trusted_comment_version(std::string_view trusted_comment);

// The "file:" word: the name of the archive the signer signed.
std::string trusted_comment_file(std::string_view trusted_comment);

}  // namespace quendal
