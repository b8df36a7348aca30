#pragma once

#include "context/application_context.h"

namespace quendal {

// The logo mark at 16 x 16: a dark navy V with an orange bar above its left arm, on a transparent
// ground.
WindowIcon make_default_window_icon();

}  // namespace quendal
