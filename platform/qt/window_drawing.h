#pragma once

#include <optional>
#include <string>

namespace quendal::platform {

// Where the only OpenGL at hand is a software rasteriser (Mesa's llvmpipe, softpipe or swrast: no
// graphics card, a virtual machine, a virtual display), makes the webviews draw with Qt's raster
// engine instead of through that OpenGL, and returns the rasteriser's name; nothing otherwise, and
// nothing changes. Through a software OpenGL every frame of every shown webview is copied several
// times on the host's main thread: a few popups that animate while they ring then take the whole
// thread, and their frames pile up in the host's memory faster than they are drawn. Must run after the
// application object exists and before the first window.
std::optional<std::string> draw_in_software_without_graphics_card();

}  // namespace quendal::platform
