#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "context/asset_table.h"
#include "context/build_settings.h"

namespace quendal {

// The default window icon: 16 x 16 RGBA pixels, rows top to bottom.
struct WindowIcon {
    static constexpr int kSize = 16;
    std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// The fixed description of the application that the shell is built with. Built once, before the
// event loop starts, and only read afterwards.
struct ApplicationContext {
    std::string product_name;
    std::string identifier;
    std::string package_name;
    std::string version;
    SemanticVersion semantic_version;
    std::string content_security_policy;
    BuildSettings settings;
    std::string development_address;
    std::string update_endpoint;
    std::string update_pubkey;
    WindowIcon default_icon;
    AssetTable assets;
};

std::expected<SemanticVersion, std::string> parse_semantic_version(const std::string& text);

// Straight-line construction from literals of the build; an error means a fixed value of the
// build does not parse, and start-up then ends the process.
std::expected<ApplicationContext, std::string> build_application_context(AssetTable assets);

}  // namespace quendal
