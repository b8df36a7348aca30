#include "core/app_state.h"

#include <charconv>

namespace quendal {

AppState::AppState(std::optional<Session> loaded_session, std::uint64_t now, std::uint64_t shipped_lines)
    : session(std::move(loaded_session)), started_at(now), log_upload_offset(shipped_lines)
{}

std::uint64_t parse_upload_offset(std::string_view text)
{
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return 0;
    for (char c : text)
        if (c < '0' || c > '9')
            return 0;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return 0;
    return value;
}

}  // namespace quendal
