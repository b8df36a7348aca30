#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// The embedded front end: every page, script, style sheet and image, looked up by its path
// ("/popup.html"). The serving layer is its only reader.
struct AssetTable {
    // The unpacked bytes of the file at `path`, or nothing when the table has no such entry.
    std::optional<std::string> lookup(std::string_view path) const;
};

// The table compiled into this executable.
AssetTable embedded_asset_table();

}  // namespace quendal
