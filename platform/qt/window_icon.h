#pragma once

#include <QIcon>

#include "context/application_context.h"

namespace quendal::platform {

// The context's default window icon as a Qt icon, for windows and the tray.
QIcon icon_from(const WindowIcon& icon);

}  // namespace quendal::platform
