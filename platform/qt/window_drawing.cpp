#include "platform/qt/window_drawing.h"

#include <array>
#include <string_view>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace quendal::platform {

namespace {

// The renderer names Mesa gives its rasterisers that run on the processor.
constexpr std::array<std::string_view, 3> kSoftwareRasterisers{"llvmpipe", "softpipe", "swrast"};

// The OpenGL renderer's name as the driver gives it; empty when no context could be made current.
std::string opengl_renderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = name ? name : "";
    context.doneCurrent();
    return renderer;
}

}  // namespace

std::optional<std::string> draw_in_software_without_graphics_card()
{
    const std::string renderer = opengl_renderer();
    for (std::string_view rasteriser : kSoftwareRasterisers) {
        if (renderer.find(rasteriser) != std::string::npos) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return renderer;
        }
    }
    return std::nullopt;
}

}  // namespace quendal::platform
