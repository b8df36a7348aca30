#pragma once

#include <nlohmann/json.hpp>

namespace quendal {

// A command's answer that is a JSON document rather than text. Asynchronous commands return it
// wrapped: with GCC 12, a task whose result is a std::expected of a bare JSON value does not compile
// (its comparison operators recurse through the JSON type's converting constructor).
struct JsonAnswer {
    nlohmann::json value;
};

}  // namespace quendal
