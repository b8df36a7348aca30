/*
 * Finds a newer release, checks that its manifest and package were signed with one configured key,
 * and installs it. make_updater turns the configuration into an Updater, which both coroutines
 * take by reference. check_for_update fetches the manifest and its detached signature and gives an
 * offer, which download_and_install uses to fetch, verify and install the package. The two halves
 * share the release record at `seen_path`: the check writes it, and verify_package reads it again
 * before anything is installed.
 */
#include "maintenance/updater.h"

#include <chrono>
#include <utility>

#include "core/http_client.h"
#include "core/json_fields.h"
#include "maintenance/update_install.h"
#include "maintenance/update_release_memory.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

// Applies to the manifest and to its signature separately, so one check may wait for both in turn.
constexpr std::chrono::seconds kManifestTimeout{30};
constexpr std::chrono::minutes kPackageTimeout{10};
// A minisign signature file is a few hundred bytes.
constexpr std::size_t kMaxSignatureBytes = 4096;

// The facility's requests carry no header of the program's own: no client key, no session token.
HttpClient plain_client()
{
    return HttpClient({}, user_agent(), false);
}

HttpRequest get_request(std::string url, std::chrono::milliseconds timeout, std::size_t max_bytes)
{
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    request.max_body_bytes = max_bytes;
    return request;
}

}  // namespace

std::string http_status_text(int status)
{
    static const std::pair<int, const char*> kPhrases[] = {
        {200, "OK"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {410, "Gone"},
        {418, "I'm a teapot"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, phrase] : kPhrases)
        if (code == status)
            return std::to_string(status) + " " + phrase;
    return std::to_string(status);
}

std::string manifest_signature_address(const std::string& endpoint)
{
    return endpoint + ".minisig";
}

// The key is parsed here so that an unusable one is reported before any request is made; the
// manifest and the package are later checked against this same parsed key.
std::expected<Updater, std::string> make_updater(const ApplicationContext& context, const std::string& data_dir)
{
    if (context.update_endpoint.empty())
        return std::unexpected(std::string("no update endpoint is configured"));
    auto key = parse_update_public_key(context.update_pubkey);
    if (!key)
        return std::unexpected(key.error());
    return Updater{.endpoint = context.update_endpoint,
                   .key = *key,
                   .running = context.semantic_version,
                   .platform_key = update_platform_key(),
                   .seen_path = release_seen_path(data_dir)};
}

// The updater is held by reference across every co_await, so it must outlive the task. An offer
// leaves this coroutine only after the signature, the release time and the writing of the record
// have all succeeded; until then `judged` is just a candidate.
QCoro::Task<std::expected<std::optional<UpdateOffer>, std::string>> check_for_update(const Updater& updater,
                                                                                     std::int64_t now)
{
    HttpClient client = plain_client();
    const auto reply = co_await client.send(get_request(updater.endpoint, kManifestTimeout, kMaxResponseBytes));
    if (!reply)
        co_return std::unexpected("could not fetch the release manifest: " + reply.error().message);
    if (reply->status != 200)
        co_return std::unexpected("the release manifest answered with status code " + http_status_text(reply->status));

    // A manifest that cannot be read (a captive portal's page) is said as such, signed or not; what it
    // offers counts only once its signature holds.
    auto judged = judge_release_manifest(reply->body, updater.running, updater.platform_key);
    if (!judged)
        co_return judged;

    // Whoever answers for the release store could otherwise name any release, or none.
    const auto signature = co_await client.send(
        get_request(manifest_signature_address(updater.endpoint), kManifestTimeout, kMaxSignatureBytes));
    if (!signature)
        co_return std::unexpected("could not fetch the release manifest's signature: " + signature.error().message);
    if (signature->status == 404)
        co_return std::unexpected(std::string("the release manifest is not signed"));
    if (signature->status != 200)
        co_return std::unexpected("the release manifest's signature answered with status code " +
                                  http_status_text(signature->status));
    // Checks the same bytes that were judged above, without a second fetch, so the signature
    // covers exactly the manifest the offer was read from.
    if (const auto verified = verify_signature_file(updater.key, reply->body, signature->body); !verified)
        co_return std::unexpected("the release manifest's signature is not valid: " + verified.error());

    const auto released_at = manifest_release_time(reply->body);
    if (!released_at)
        co_return std::unexpected(released_at.error());
    // The version is read from the body rather than from `judged`, which holds no offer when the
    // manifest names nothing newer; such a manifest is recorded as well.
    const std::string named = string_field(parse_outside_json(reply->body), "version").value_or("");
    // `admitted` holds the record to store. A refusal returns before the write, so a rejected
    // manifest does not change what is remembered.
    const auto admitted = admit_release_manifest(read_release_seen(updater.seen_path), *released_at, named, now);
    if (!admitted)
        co_return std::unexpected(admitted.error());
    // Not kept, the next check could be answered with this same older manifest again.
    if (!write_release_seen(updater.seen_path, *admitted))
        co_return std::unexpected(std::string("cannot remember the newest release manifest in the data folder"));
    co_return judged;
}

// The order matters: the trusted comment means something only once verify_update_signature has
// accepted it, so everything after that works on its result. An offer of 0.12.0 passes only with
// the word "version:0.12.0" and a "file:" word equal to update_archive_name("0.12.0").
std::expected<void, std::string> verify_package(const Updater& updater, const UpdateOffer& offer,
                                                std::string_view package)
{
    const auto comment = verify_update_signature(updater.key, package, offer.signature);
    if (!comment)
        return std::unexpected(comment.error());
    // A missing or repeated "version:" word comes back empty and so fails against a non-empty
    // offered version.
    const std::string signed_version = trusted_comment_version(*comment);
    if (signed_version != offer.version)
        return std::unexpected("the signed version \"" + signed_version + "\" is not the offered version \"" +
                               offer.version + "\"");
    // The record is read from disk again, because another check may have changed it since this
    // offer was made.
    if (auto admitted = admit_package_version(read_release_seen(updater.seen_path), signed_version); !admitted)
        return admitted;
    // The manifest's entries name a package per platform: without the archive's name under the
    // package's own signature, another platform's package could be offered in its place.
    const std::string signed_file = trusted_comment_file(*comment);
    const std::string expected_file = update_archive_name(offer.version);
    if (signed_file != expected_file)
        return std::unexpected("the signed package \"" + signed_file + "\" is not this platform's \"" + expected_file +
                               "\"");
    return {};
}

// The offer and the path are taken by value since the coroutine still uses them after its first
// suspension; the updater is a reference and must live until the task ends.
QCoro::Task<std::expected<void, std::string>> download_and_install(const Updater& updater, UpdateOffer offer,
                                                                   std::string executable_path)
{
    HttpClient client = plain_client();
    auto reply = co_await client.send(get_request(offer.url, kPackageTimeout, kMaxPackageBytes));
    if (!reply)
        co_return std::unexpected("could not download the update: " + reply.error().message);
    if (reply->status != 200)
        co_return std::unexpected("Download request failed with status code: " + http_status_text(reply->status));
    if (auto verified = verify_package(updater, offer, reply->body); !verified)
        co_return std::unexpected(verified.error());
    // The body is moved only after verify_package has read it, so the bytes handed on are the ones
    // that were checked; `reply->body` must not be used afterwards.
    co_return co_await install_update_package(std::move(reply->body), std::move(executable_path));
}

}  // namespace quendal
