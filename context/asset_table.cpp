/*
 * Reads the front end's files from the table compiled into the executable. A lookup finds the
 * stored entry by binary search and unpacks its Brotli data into a new string on each call, as
 * nothing is cached. AssetTable has no fields, so every copy reads the same embedded entries.
 */
#include "context/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

#include "context/embedded_assets.h"

namespace quendal {

namespace {

const embedded_assets::StoredAsset* find_entry(std::string_view path)
{
    const auto entries = embedded_assets::entries();
    // The search relies on the entries being sorted by path. It yields the first path not less
    // than the wanted one, so the equality test below turns a near miss into null.
    const auto it = std::ranges::lower_bound(entries, path, {}, &embedded_assets::StoredAsset::path);
    return it != entries.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

std::optional<std::string> AssetTable::lookup(std::string_view path) const
{
    const embedded_assets::StoredAsset* entry = find_entry(path);
    if (!entry)
        return std::nullopt;
    std::string bytes(entry->unpacked_size, '\0');
    // Goes in as the buffer's capacity and comes out as the bytes written, so output shorter than
    // the recorded size is also refused.
    std::size_t size = bytes.size();
    // The table was written by this build; a failure here means the executable is damaged.
    if (BrotliDecoderDecompress(entry->compressed_size, entry->compressed, &size,
                                reinterpret_cast<std::uint8_t*>(bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != entry->unpacked_size)
        return std::nullopt;
    return bytes;
}

std::vector<std::string> AssetTable::paths() const
{
    std::vector<std::string> out;
    for (const auto& entry : embedded_assets::entries())
        out.emplace_back(entry.path);
    return out;
}

std::vector<std::string> AssetTable::script_hash_sources() const
{
    const auto sources = embedded_assets::script_hash_sources();
    return {sources.begin(), sources.end()};
}

std::vector<std::string> AssetTable::page_hash_sources(std::string_view page_path) const
{
    for (const auto& list : embedded_assets::page_hash_lists()) {
        if (list.path == page_path)
            return {list.sources.begin(), list.sources.end()};
    }
    return {};
}

AssetTable embedded_asset_table()
{
    return {};
}

}  // namespace quendal
