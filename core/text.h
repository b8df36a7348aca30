#pragma once

#include <string>
#include <string_view>

namespace quendal {

// The first `count` characters (code points) of UTF-8 text, never splitting one; shorter text whole.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace quendal
