/*
 * Turns the shell's monitor list into JSON text, dividing physical sizes by the scale factor and
 * reusing the quotients in the display names.
 */
#include "app/monitors.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace quendal {

std::string shortest_decimal(double value)
{
    // The shortest form of a double needs far fewer than 64 characters, so the buffer does not run
    // out.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc())
        return {};
    return std::string(buffer.data(), end);
}

std::string monitor_list_text(const std::vector<platform::Monitor>& monitors)
{
    // nlohmann's object keeps its members in ascending key order, writes a double with a fraction
    // part (1536.0) and a value that is not finite as null.
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const platform::Monitor& monitor = monitors[i];
        const double scale = monitor.scale_factor;
        // A width of 1920 at scale 1.25 gives 1536, shown as "1536" in the name and written as
        // 1536.0 in the `width` field. The index counts from 0 and the name from 1, so index 0 is
        // "Display 1".
        const double width = static_cast<double>(monitor.size.width) / scale;
        const double height = static_cast<double>(monitor.size.height) / scale;
        list.push_back({
            {"index", i},
            {"name", "Display " + std::to_string(i + 1) + " (" + shortest_decimal(width) + "x" +
                         shortest_decimal(height) + ")"},
            {"width", width},
            {"height", height},
            {"x", monitor.position.x},
            {"y", monitor.position.y},
            {"scale", scale},
        });
    }
    return list.dump();
}

std::expected<std::string, std::string> get_monitors(AppHandle app)
{
    return monitor_list_text(app.shell->monitors());
}

}  // namespace quendal
