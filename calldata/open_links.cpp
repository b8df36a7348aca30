#include "calldata/open_links.h"

#include <array>
#include <string_view>

#include "platform/system.h"

namespace quendal {

namespace {

// The schemes the pages may open with the desktop's handler; anything else (file:, a custom scheme
// that starts a program) is refused.
bool opens_with_handler(std::string_view url)
{
    static constexpr std::array<std::string_view, 4> kSchemes = {"http:", "https:", "mailto:", "tel:"};
    for (const auto scheme : kSchemes) {
        if (url.size() < scheme.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i) {
            const char c = url[i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == scheme[i];
        }
        if (same)
            return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> shell_open_url(AppHandle app, const std::string& url)
{
    if (!opens_with_handler(url))
        return std::unexpected(std::string("Fallback open failed: the address's scheme may not be opened"));
    if (auto started = app.system->start_detached("xdg-open", {url}); !started)
        return std::unexpected("Fallback open failed: " + started.error());
    return {};
}

}  // namespace quendal
