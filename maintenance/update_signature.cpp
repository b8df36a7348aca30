/*
 * Checks minisign signatures with libsodium and reads words out of the signed comment. A
 * configured key is parsed into an id and an Ed25519 key, which the verify functions then take.
 * One entry point accepts a signature file wrapped in base64 and unwraps it for the other, which
 * takes the file's plain text. Two signatures must hold, one over the content and one over the
 * trusted comment, before that comment is returned. The word lookups check no signature
 * themselves, so they should be given the comment that verification returned.
 */
#include "maintenance/update_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quendal {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Signature algorithms: the message itself signed ("Ed"), or its BLAKE2b-512 hash ("ED").
constexpr std::string_view kRawAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";

bool sodium_ready()
{
    // The static runs sodium_init once per process and keeps the outcome, failure included.
    // sodium_init returns 1 when the library was already initialised, so >= 0 counts as success.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict base64 (standard alphabet, padded): any other byte, or anything left over, is an error.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text, const char* what)
{
    // Every 4 characters decode to at most 3 bytes, and the extra 3 leave room to spare: 56
    // characters get a buffer of 45 for at most 42 bytes. The real length is set after decoding.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // When given an end pointer, sodium_base642bin can stop at a foreign character and still
    // report success, so end must also equal the end of the text. No characters are ignored, so
    // even a trailing newline is refused.
    if (text.empty() ||
        sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected(std::string(what) + " is not valid base64");
    out.resize(length);
    return out;
}

// The lines of a text, each without its line end (LF or CR LF); a final line end adds no line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. Blank lines are kept:
    // "a\r\nb\n" gives two lines, but "a\n\n" also gives two, the second empty, so an extra blank
    // line fails the callers' exact line counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::expected<UpdatePublicKey, std::string> parse_update_public_key(std::string_view configured)
{
    if (!sodium_ready())
        return std::unexpected(std::string("the signature library could not start"));
    // The configured value is base64 around the whole key file, whose second line is base64 again,
    // hence two decodings.
    const auto outer = decode_base64(configured, "update public key");
    if (!outer)
        return std::unexpected(outer.error());
    const std::string text(outer->begin(), outer->end());
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return std::unexpected(std::string("update public key is not a two-line minisign key"));
    const auto inner = decode_base64(lines[1], "update public key line");
    if (!inner)
        return std::unexpected(inner.error());
    UpdatePublicKey key;
    // The decoded line is 2 algorithm bytes, the key id, then the key; in minisign 2 + 8 + 32 = 42
    // bytes. The size test comes first so that the comparison and the copies below stay within the
    // data. A key is marked "Ed" even when its signatures use "ED".
    if (inner->size() != 2 + key.key_id.size() + key.key.size() ||
        std::memcmp(inner->data(), kRawAlgorithm.data(), 2) != 0)
        return std::unexpected(std::string("update public key is not an Ed25519 minisign key"));
    std::copy_n(inner->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(inner->begin() + 2 + key.key_id.size(), key.key.size(), key.key.begin());
    return key;
}

std::expected<std::string, std::string> verify_update_signature(const UpdatePublicKey& key, std::string_view package,
                                                                std::string_view signature)
{
    if (!sodium_ready())
        return std::unexpected(std::string("the signature library could not start"));
    const auto outer = decode_base64(signature, "signature");
    if (!outer)
        return std::unexpected(outer.error());
    // The temporary string lives until the call returns, and the result is an own string, so no
    // view into it is left behind.
    return verify_signature_file(key, package, std::string(outer->begin(), outer->end()));
}

std::expected<std::string, std::string> verify_signature_file(const UpdatePublicKey& key, std::string_view content,
                                                              std::string_view text)
{
    if (!sodium_ready())
        return std::unexpected(std::string("the signature library could not start"));
    const auto lines = lines_of(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the
    // signature covering it. The first is checked only for its prefix, and its text is not used.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected(std::string("signature is not a minisign signature"));

    const auto blob = decode_base64(lines[1], "signature line");
    if (!blob)
        return std::unexpected(blob.error());
    constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
    // Fixes the layout for the reads below: algorithm, key id, signature, in minisign 2 + 8 + 64 =
    // 74 bytes.
    if (blob->size() != 2 + key.key_id.size() + kSignatureBytes)
        return std::unexpected(std::string("signature line has the wrong length"));
    const std::string_view algorithm(reinterpret_cast<const char*>(blob->data()), 2);
    if (algorithm != kRawAlgorithm && algorithm != kHashedAlgorithm)
        return std::unexpected(std::string("signature algorithm is not supported"));
    // Comparing ids first gives a wrong key its own error text; a matching id proves nothing until
    // the signature check below.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), blob->begin() + 2))
        return std::unexpected(std::string("package was signed with another key"));
    const std::uint8_t* sig = blob->data() + 2 + key.key_id.size();

    const auto* message = reinterpret_cast<const unsigned char*>(content.data());
    // Starts as a failure, so only a successful verify call can let the content through.
    int verified = -1;
    if (algorithm == kHashedAlgorithm) {
        // For "ED" the signed message is the unkeyed 64-byte BLAKE2b digest, not the content. The
        // digest size is part of the hash, so another length would make valid signatures fail.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), message, content.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(sig, message, content.size(), key.key.data());
    }
    if (verified != 0)
        return std::unexpected(std::string("signature verification failed"));

    // The trusted comment is signed together with the package signature, so it cannot be swapped
    // for another one.
    const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    const auto global = decode_base64(lines[3], "trusted comment signature");
    if (!global)
        return std::unexpected(global.error());
    if (global->size() != kSignatureBytes)
        return std::unexpected(std::string("trusted comment signature has the wrong length"));
    // The signed bytes are the 64 raw signature bytes followed by the comment without its prefix
    // or line end. For "trusted comment: version:0.12.0" that is 64 + 14 = 78 bytes.
    std::vector<unsigned char> signed_comment(sig, sig + kSignatureBytes);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
        return std::unexpected(std::string("trusted comment verification failed"));
    return std::string(comment);
}

std::string trusted_comment_word(std::string_view trusted_comment, std::string_view name)
{
    // The colon belongs to the match, so looking for "version" does not find "versions:1".
    const std::string prefix = std::string(name) + ":";
    std::string found;
    int count = 0;
    while (!trusted_comment.empty()) {
        const auto start = trusted_comment.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        trusted_comment.remove_prefix(start);
        const auto end = trusted_comment.find_first_of(" \t");
        const std::string_view word = trusted_comment.substr(0, end);
        if (word.starts_with(prefix)) {
            found = std::string(word.substr(prefix.size()));
            ++count;
        }
        if (end == std::string_view::npos)
            break;
        trusted_comment.remove_prefix(end);
    }
    // The name must occur exactly once. A missing, repeated or valueless word gives an empty
    // string, so "version:0.12.0 version:0.11.5" yields nothing rather than a choice between the
    // two.
    return count == 1 ? found : std::string();
}

std::string trusted_comment_version(std::string_view trusted_comment)
{
    return trusted_comment_word(trusted_comment, "version");
}

std::string trusted_comment_file(std::string_view trusted_comment)
{
    return trusted_comment_word(trusted_comment, "file");
}

}  // namespace quendal
