#include <nlohmann/json.hpp>

#include "context/asset_table.h"
#include "platform/qt/page_bridge.h"

namespace quendal::platform {

namespace {

// The page side of the bridge lives with the pages, where it is linted and tested with them; the
// build packs it into the asset table like every other front-end file.
constexpr std::string_view kBridgeScriptPath = "/host/page_bridge.js";

const std::string& bridge_source()
{
    static const std::string source = embedded_asset_table().lookup(kBridgeScriptPath).value_or(std::string());
    return source;
}

void replace(std::string& text, const std::string& what, const std::string& with)
{
    if (const auto at = text.rfind(what); at != std::string::npos)
        text.replace(at, what.size(), with);
}

}  // namespace

QString page_bridge_script(const std::string& label)
{
    std::string body = bridge_source();
    // The script ends by calling its function with these two names; the last of each is that call.
    replace(body, "__QUENDAL_LABEL__", nlohmann::json(label).dump());
    replace(body, "__QUENDAL_MOVED_EVENT__", nlohmann::json(kWindowMovedEvent).dump());
    return QString::fromStdString(body);
}

}  // namespace quendal::platform
