#include "context/default_icon.h"

#include <cmath>

namespace quendal {

namespace {

constexpr std::uint8_t kNavy[3] = {0x01, 0x29, 0x4E};
constexpr std::uint8_t kOrange[3] = {0xFD, 0x86, 0x00};

void put(WindowIcon& icon, int x, int y, const std::uint8_t rgb[3])
{
    if (x < 0 || y < 0 || x >= WindowIcon::kSize || y >= WindowIcon::kSize)
        return;
    auto* p = &icon.rgba[(y * WindowIcon::kSize + x) * 4];
    p[0] = rgb[0];
    p[1] = rgb[1];
    p[2] = rgb[2];
    p[3] = 0xFF;
}

}  // namespace

WindowIcon make_default_window_icon()
{
    WindowIcon icon;
    // The two arms of the V run from the top corners (row 4) to the bottom centre (row 14),
    // each two pixels wide.
    for (int y = 4; y <= 14; ++y) {
        const double t = (y - 4) / 10.0;
        const int left = static_cast<int>(std::lround(1 + t * 6));
        const int right = static_cast<int>(std::lround(13 - t * 6));
        for (int dx = 0; dx < 2; ++dx) {
            put(icon, left + dx, y, kNavy);
            put(icon, right + dx, y, kNavy);
        }
    }
    // The orange bar sits above the left arm.
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 2; ++y)
            put(icon, x, y, kOrange);
    return icon;
}

}  // namespace quendal
