#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace quendal {

namespace detail {

inline std::string as_text(std::string_view text)
{
    return std::string(text);
}

inline std::string as_text(bool value)
{
    return value ? "true" : "false";
}

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string as_text(T value)
{
    return std::to_string(value);
}

}  // namespace detail

// `pattern` with each "{}" replaced, in order, by the next argument (texts as they are, numbers in
// decimal, booleans as true or false). Placeholders without an argument stay as written.
template <class... Args>
std::string fill(std::string_view pattern, const Args&... args)
{
    const std::string texts[] = {detail::as_text(args)..., std::string()};
    std::string out;
    std::size_t next = 0;
    std::size_t from = 0;
    for (;;) {
        const auto at = pattern.find("{}", from);
        if (at == std::string_view::npos || next == sizeof...(Args)) {
            out.append(pattern.substr(from));
            return out;
        }
        out.append(pattern.substr(from, at - from));
        out += texts[next++];
        from = at + 2;
    }
}

}  // namespace quendal
