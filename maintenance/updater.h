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
// judges the release manifest, downloads the package, verifies it and installs it.
struct Updater {
    std::string endpoint;
    UpdatePublicKey key;
    SemanticVersion running;
    std::string platform_key;
};

// A package larger than this is refused while it downloads.
inline constexpr std::size_t kMaxPackageBytes = 256u * 1024 * 1024;

std::expected<Updater, std::string> make_updater(const ApplicationContext& context);

// The newer release the manifest names, nothing when there is none, or the error text.
QCoro::Task<std::expected<std::optional<UpdateOffer>, std::string>> check_for_update(const Updater& updater);

// Downloads the offered package, verifies its signature (made with the updater's key, over these
// bytes, with a trusted comment naming the offered version and this platform's archive) and installs
// it over the program whose
// executable is at `executable_path`. Nothing is installed unless every check passes.
QCoro::Task<std::expected<void, std::string>> download_and_install(const Updater& updater, UpdateOffer offer,
                                                                   std::string executable_path);

// Checks downloaded bytes against the offer: the answer is an error text, or nothing when the package
// may be installed.
std::expected<void, std::string> verify_package(const Updater& updater, const UpdateOffer& offer,
                                                std::string_view package);

// "{code} {reason phrase}" of an HTTP status ("418 I'm a teapot"); the code alone for one without a
// standard phrase.
std::string http_status_text(int status);

}  // namespace quendal
