#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// The value of the nonce attribute of every inline style element in the stored pages; the serving
// layer replaces it with a fresh nonce in each response.
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUENDAL_STYLE_NONCE__";

// The embedded front end: every page, script, style sheet and image, looked up by its path
// ("/popup.html"). The serving layer is its only reader.
struct AssetTable {
    // The unpacked bytes of the file at `path` (exact match, leading "/"), or nothing.
    std::optional<std::string> lookup(std::string_view path) const;
    // Every key of the table, in path order.
    std::vector<std::string> paths() const;
    // The hash sources ("'sha256-…'") of the script files, in path order.
    std::vector<std::string> script_hash_sources() const;
    // The hash sources of the inline scripts of the page at `page_path`; pages have none, as the
    // build refuses them, so this is empty for every page.
    std::vector<std::string> page_hash_sources(std::string_view page_path) const;
};

// The table compiled into this executable.
AssetTable embedded_asset_table();

}  // namespace quendal
