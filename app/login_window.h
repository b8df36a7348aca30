#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The sign-in window: centred, 420 x 620, not resizable, with the sign-in page.
platform::WindowSpec login_window_spec();

// Opens the sign-in window unless one exists (an existing one is left as it is: not shown, restored
// or focused). Returns the shell's creation error.
std::expected<void, std::string> open_login_window(AppHandle app);

// Brings the sign-in window to the user: shows and focuses it when it exists, else opens it. A
// failure changes nothing the caller can act on and is dropped.
void show_login_window(AppHandle app);

}  // namespace quendal
