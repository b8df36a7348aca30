#pragma once

#include <string>

namespace quendal {

// The answer of a command whose work is not built yet.
inline std::string not_available_yet()
{
    return "Not available yet";
}

}  // namespace quendal
