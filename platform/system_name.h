#pragma once

#include <string_view>

namespace quendal::platform {

// The operating system the program runs on, as the user agent shows it ("Linux").
std::string_view system_display_name();

// The same in lower case, as the log batch and the health report name it ("linux").
std::string_view system_id();

}  // namespace quendal::platform
