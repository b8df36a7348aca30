#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/http_client.h"

namespace quendal {

// The JSON body of a lookup's answer, or none after the one log line that says why, under the
// lookup's tag: "{tag}: error {text}", "{tag}: HTTP {status}" for a status outside 2xx, "{tag}: parse
// error invalid JSON", each followed by " (call_id={id})".
std::optional<nlohmann::json> lookup_answer_body(std::string_view tag, const std::string& call_id,
                                                 const HttpResult& result);

}  // namespace quendal
