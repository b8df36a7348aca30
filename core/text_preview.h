#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendal {

// At most the first `count` bytes of UTF-8 text, cut back so that no character is split.
std::string first_bytes(std::string_view text, std::size_t count);

}  // namespace quendal
