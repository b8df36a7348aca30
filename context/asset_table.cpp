#include "context/asset_table.h"

namespace quendal {

std::optional<std::string> AssetTable::lookup(std::string_view) const
{
    return std::nullopt;
}

std::vector<std::string> AssetTable::paths() const
{
    return {};
}

std::vector<std::string> AssetTable::script_hash_sources() const
{
    return {};
}

AssetTable embedded_asset_table()
{
    return {};
}

}  // namespace quendal
