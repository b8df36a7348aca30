#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Turning the front-end folder into the embedded asset table. Runs at build time inside the
// pack_assets tool; the unit tests call the same functions.
namespace quendal::asset_packing {

enum class AssetKind { Page, Script, StyleSheet, Other };

// By extension: ".html" pages, ".js" scripts, ".css" style sheets; everything else is stored as is.
AssetKind asset_kind(std::string_view path);

// Every CR LF pair turned into a single LF.
std::string crlf_to_lf(std::string_view text);

// "'sha256-" + base64(SHA-256 of the text with CR LF turned to LF) + "'": the source that lets a
// script file run under the pages' policy, whatever line ends it was saved with.
std::string script_hash_source(std::string_view text);

// A page as the table stores it: line ends LF, start tags written out again with every attribute
// value in double quotes (an attribute without a value gets an empty one, as in defer=""), and every
// inline style element carrying the serving layer's nonce placeholder. A page with an inline script
// or an inline event handler is refused: the pages' policy would block it at run time.
std::expected<std::string, std::string> rewrite_page(std::string_view html);

struct PackedAsset {
    std::string path;  // "/about.html"
    AssetKind kind = AssetKind::Other;
    std::string stored;       // the bytes a lookup returns (a page in its rewritten form)
    std::string compressed;   // `stored` compressed with Brotli
    std::string hash_source;  // scripts only
};

// One file of the front-end folder, `path` relative to it with a leading "/".
std::expected<PackedAsset, std::string> pack_asset(std::string path, std::string_view bytes);

// Every file below `folder` (hidden files left out), in path order.
std::expected<std::vector<PackedAsset>, std::string> pack_folder(const std::string& folder);

// The C++ source that defines the embedded table for context/asset_table.cpp: the compressed
// entries, the script hash list and the (empty) inline-script hash lists of the pages.
std::string generated_table_source(const std::vector<PackedAsset>& assets);

}  // namespace quendal::asset_packing
