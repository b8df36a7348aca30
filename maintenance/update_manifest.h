#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "context/application_context.h"

namespace quendal {

// The release manifest "latest.json":
//   {"version": "0.12.0", "notes": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…/quendal-0.12.0-Linux-x86_64.tar.gz",
//                                   "signature": "<the package's minisign signature, base64>"}}}
// Only the entry of the running platform is read; other entries and keys are ignored.
struct UpdateOffer {
    std::string version;
    std::string url;
    std::string signature;
};

// The manifest's platform key of this build ("linux-x86_64", "linux-arm64", …).
std::string update_platform_key();

// The file name of the release archive this build installs for `version`, as the release packaging
// names it ("quendal-0.12.0-linux-x86_64.tar.gz"): it carries the platform the archive was built for.
std::string update_archive_name(const std::string& version);

// A release newer than `running`, nothing when the manifest names the same or an older version, or
// the error text when the manifest cannot be read (no JSON, no version, no entry for this platform).
std::expected<std::optional<UpdateOffer>, std::string> judge_release_manifest(std::string_view body,
                                                                              const SemanticVersion& running,
                                                                              const std::string& platform_key);

// Whether `candidate` is strictly newer than `running`.
bool is_newer_version(const SemanticVersion& candidate, const SemanticVersion& running);

}  // namespace quendal
