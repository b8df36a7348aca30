#pragma once

#include <nlohmann/json.hpp>

namespace quendal {

// The value of "settings.json" as it is (any JSON); a missing or unparsable file is replaced by the
// defaults, which are returned.
nlohmann::json load_settings();

}  // namespace quendal
