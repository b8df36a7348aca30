#include "maintenance/updater.h"

#include <chrono>
#include <utility>

#include "core/http_client.h"
#include "maintenance/update_install.h"

namespace quendal {

namespace {

constexpr std::chrono::seconds kManifestTimeout{30};
constexpr std::chrono::minutes kPackageTimeout{10};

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

std::expected<Updater, std::string> make_updater(const ApplicationContext& context)
{
    if (context.update_endpoint.empty())
        return std::unexpected(std::string("no update endpoint is configured"));
    auto key = parse_update_public_key(context.update_pubkey);
    if (!key)
        return std::unexpected(key.error());
    return Updater{.endpoint = context.update_endpoint,
                   .key = *key,
                   .running = context.semantic_version,
                   .platform_key = update_platform_key()};
}

QCoro::Task<std::expected<std::optional<UpdateOffer>, std::string>> check_for_update(const Updater& updater)
{
    HttpClient client = plain_client();
    const auto reply = co_await client.send(get_request(updater.endpoint, kManifestTimeout, kMaxResponseBytes));
    if (!reply)
        co_return std::unexpected("could not fetch the release manifest: " + reply.error().message);
    if (reply->status != 200)
        co_return std::unexpected("the release manifest answered with status code " + http_status_text(reply->status));
    co_return judge_release_manifest(reply->body, updater.running, updater.platform_key);
}

std::expected<void, std::string> verify_package(const Updater& updater, const UpdateOffer& offer,
                                                std::string_view package)
{
    const auto comment = verify_update_signature(updater.key, package, offer.signature);
    if (!comment)
        return std::unexpected(comment.error());
    const std::string signed_version = trusted_comment_version(*comment);
    if (signed_version != offer.version)
        return std::unexpected("the signed version \"" + signed_version + "\" is not the offered version \"" +
                               offer.version + "\"");
    // The manifest is not signed: without the archive's name under the signature, another
    // platform's package with its genuine signature would install a program that cannot start here.
    const std::string signed_file = trusted_comment_file(*comment);
    const std::string expected_file = update_archive_name(offer.version);
    if (signed_file != expected_file)
        return std::unexpected("the signed package \"" + signed_file + "\" is not this platform's \"" + expected_file +
                               "\"");
    return {};
}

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
    co_return co_await install_update_package(std::move(reply->body), std::move(executable_path));
}

}  // namespace quendal
