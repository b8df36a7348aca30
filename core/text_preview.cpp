/*
 * Cuts UTF-8 text to a byte limit, stepping back from the limit to the start of a character that
 * would straddle it.
 */
#include "core/text_preview.h"

namespace quendal {

namespace {

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string first_bytes(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text);
    std::size_t end = count;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    return std::string(text.substr(0, end));
}

}  // namespace quendal
