#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// The region typed phone numbers are read in when the user has chosen none.
inline constexpr std::string_view kFallbackPhoneRegion = "US";

// `code` as a region code (two ASCII letters, written upper case); nothing for anything else.
std::optional<std::string> phone_region_code(std::string_view code);

// The region of a locale name such as "en_GB.UTF-8" or "de_DE@euro"; nothing for "C", "POSIX", an
// empty name, or a territory that is not two letters ("es_419").
std::optional<std::string> region_of_locale(std::string_view locale);

// The desktop's region for phone numbers: that of `lc_telephone`, else that of `lang`, else "US".
std::string desktop_phone_region(std::string_view lc_telephone, std::string_view lang);

// The same from this process's environment (LC_TELEPHONE, LANG).
std::string desktop_phone_region();

}  // namespace quendal
