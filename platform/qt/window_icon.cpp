/*
 * Wraps the icon's RGBA bytes in an image that only borrows them, then builds the QIcon from a
 * deep copy.
 */
#include "platform/qt/window_icon.h"

#include <QImage>
#include <QPixmap>

namespace quendal::platform {

QIcon icon_from(const WindowIcon& icon)
{
    const QImage image(icon.rgba.data(), WindowIcon::kSize, WindowIcon::kSize, WindowIcon::kSize * 4,
                       QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

}  // namespace quendal::platform
