#pragma once

#include <expected>
#include <optional>
#include <string>

#include <QCoroTask>

#include "context/application_context.h"
#include "maintenance/update_manifest.h"
#include "maintenance/update_signature.h"

namespace quendal {

// The self-update facility, made from the context's one endpoint and one public key: it fetches and
// judges the release manifest, downloads the package, verifies it and installs it. The manifest is
// signed with the packages' key in a detached minisign file beside it ("latest.json.minisig"), and
// the newest release it has accepted is remembered in `seen_path`.
struct Updater {
    std::string endpoint;
    UpdatePublicKey key;
    SemanticVersion running;
    std::string platform_key;
    std::string seen_path;
};

// The address of the manifest's detached signature.
std::string manifest_signature_address(const std::string& endpoint);

// A package larger than this is refused while it downloads.
inline constexpr std::size_t kMaxPackageBytes = 256u * 1024 * 1024;

std::expected<Updater, std::string> make_updater(const ApplicationContext& context, const std::string& data_dir);

// The newer release the manifest names, nothing when there is none, or the error text. A manifest
// without a valid signature, or released before the newest one already accepted, is an error; an
// accepted one is remembered as seen at `now` (Unix seconds).
QCoro::Task<std::expected<std::optional<UpdateOffer>, std::string>> check_for_update(const Updater& updater,
                                                                                     std::int64_t now);

// Downloads the offered package, verifies its signature (made with the updater's key, over these
// bytes, with a trusted comment naming the offered version and this platform's archive) and installs
// it over the program whose
// executable is at `executable_path`. Nothing is installed unless every check passes.
QCoro::Task<std::expected<void, std::string>> download_and_install(const Updater& updater, UpdateOffer offer,
                                                                   std::string executable_path);

// Checks downloaded bytes against the offer: the answer is an error text, or nothing when the package
// may be installed. A package older than the newest release already seen is refused.
std::expected<void, std::string> verify_package(const Updater& updater, const UpdateOffer& offer,
                                                std::string_view package);

// "{code} {reason phrase}" of an HTTP status ("418 I'm a teapot"); the code alone for one without a
// standard phrase.
std::string http_status_text(int status);

}  // namespace quendal
