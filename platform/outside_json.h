#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendal {

// Documents from outside the process (service answers, stream frames, state files a user or another
// program may have written, page arguments) are nested at most this deep. Real ones need a handful
// of levels; a deeper document is refused before it is built, because building and copying it
// recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 64;
// An outside document larger than this is refused unread.
inline constexpr std::size_t kMaxOutsideJsonBytes = 1024 * 1024;

// Parses an outside document: the value, or a discarded value (`is_discarded()`) when the text is
// not JSON, is larger than `max_bytes` or nests deeper than `kMaxJsonDepth`. Never throws.
nlohmann::json parse_outside_json(std::string_view text, std::size_t max_bytes = kMaxOutsideJsonBytes);

// Whether the text nests no deeper than `kMaxJsonDepth` (it need not be valid JSON otherwise).
bool within_json_depth(std::string_view text);

}  // namespace quendal
