#include "context/asset_table.h"

namespace quendal {

std::optional<std::string> AssetTable::lookup(std::string_view) const
{
    return std::nullopt;
}

AssetTable embedded_asset_table()
{
    return {};
}

}  // namespace quendal
