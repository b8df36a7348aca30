#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "context/build_settings.h"

namespace quendal::platform {

// Where the served files come from: the embedded asset table in the program, a few fixture pages in
// tests.
struct AssetSource {
    std::function<std::optional<std::string>(std::string_view path)> lookup;
    std::vector<std::string> script_hash_sources;
};

AssetSource asset_source_of(const AssetTable& table);

struct PageResponse {
    std::string content_type;
    std::string body;
};

// The content type of a served file, by the extension of its path.
std::string content_type_for(std::string_view path);

// Whether a request that `initiator` started may be answered. Only the program's own pages and the
// shell itself (an empty initiator: the window's own navigation) may load our files; anything a
// foreign page starts (a frame, a fetch, a link) is refused, so no foreign page can frame ours.
bool may_serve_to(std::string_view initiator);

// The answer for `path` (the request's path; query and fragment are not part of it), or nothing
// when the table has no such file. A page gets the content-security policy as the first element of
// its head, with `nonce` in style-src and the script hashes in script-src; its style nonce
// placeholder and its build-setting tokens ("{{service_origin}}") are filled in.
std::optional<PageResponse> build_page_response(const AssetSource& assets, const BuildSettings& settings,
                                                std::string_view path, std::string_view nonce);

// A response made once per file and finished for each request: the parts of the filled-in page
// around the places where the request's nonce goes (one part for a file without any).
struct PreparedResponse {
    std::string content_type;
    std::vector<std::string> parts;

    std::string body_with(std::string_view nonce) const;
};

// What `build_page_response` answers, made ready for any nonce; nothing where `build_page_response`
// answers nothing.
std::optional<PreparedResponse> prepare_page_response(const AssetSource& assets, const BuildSettings& settings,
                                                      std::string_view path);

// A fresh nonce for one response: 16 random bytes in base64.
std::string make_style_nonce();

// The page address a window spec names: a relative page ("popup.html?data=...") under the program's
// origin, an absolute address as it is.
std::string resolve_page_address(std::string_view page);

}  // namespace quendal::platform
