/*
 * Checks an address, then starts xdg-open detached with the form the check gave back, not the
 * caller's text. A failure of either step returns under the same prefix.
 */
#include "calldata/open_links.h"

#include "context/link_address.h"
#include "platform/system.h"

namespace quendal {

std::expected<void, std::string> shell_open_url(AppHandle app, const std::string& url)
{
    const auto address = address_to_open(url);
    if (!address)
        return std::unexpected("Fallback open failed: " + address.error());
    if (auto started = app.system->start_detached("xdg-open", {*address}); !started)
        return std::unexpected("Fallback open failed: " + started.error());
    return {};
}

}  // namespace quendal
