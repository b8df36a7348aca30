/*
 * Shortens UTF-8 text by characters or by bytes, using continuation bytes to find where a
 * character ends.
 */
#include "calldata/text_preview.h"

namespace quendal {

namespace {

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return std::string(text.substr(0, i));
}

std::string first_bytes(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text);
    std::size_t end = count;
    // A continuation byte at the cut means a split character: "aé" is 3 bytes, so count 2 goes
    // back to 1.
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    return std::string(text.substr(0, end));
}

}  // namespace quendal
