#include "app/settings_file.h"

namespace quendal {

nlohmann::json load_settings()
{
    return nlohmann::json::object();
}

}  // namespace quendal
