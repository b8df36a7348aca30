#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quendal {

// The first `count` characters of UTF-8 text (all of it when shorter).
std::string first_characters(std::string_view text, std::size_t count);

// At most the first `count` bytes of UTF-8 text, cut back so that no character is split.
std::string first_bytes(std::string_view text, std::size_t count);

}  // namespace quendal
