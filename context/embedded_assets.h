#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The table that the build generates from the front-end folder (see context/tools/pack_assets.cpp).
// Only context/asset_table.cpp reads it.
namespace quendal::embedded_assets {

struct StoredAsset {
    std::string_view path;
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t unpacked_size;
};

struct PageHashList {
    std::string_view path;
    std::span<const std::string_view> sources;
};

// In path order.
std::span<const StoredAsset> entries();
std::span<const std::string_view> script_hash_sources();
std::span<const PageHashList> page_hash_lists();

}  // namespace quendal::embedded_assets
