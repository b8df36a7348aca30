/*
 * Derives a two-letter phone region from locale names. The environment overload feeds LC_TELEPHONE
 * and LANG to the two-argument one, which tries them in that order through region_of_locale; that
 * function leaves the letter check to phone_region_code.
 */
#include "core/phone_region.h"

#include <QByteArray>
#include <QtGlobal>

namespace quendal {

std::optional<std::string> phone_region_code(std::string_view code)
{
    if (code.size() != 2)
        return std::nullopt;
    std::string out;
    for (char c : code) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        out += c;
    }
    return out;
}

std::optional<std::string> region_of_locale(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto underscore = locale.find('_');
    if (underscore == std::string_view::npos)
        return std::nullopt;
    // For "de_DE@euro" the suffix is already cut, so "DE" is passed on.
    return phone_region_code(locale.substr(underscore + 1));
}

std::string desktop_phone_region(std::string_view lc_telephone, std::string_view lang)
{
    if (auto region = region_of_locale(lc_telephone))
        return *region;
    if (auto region = region_of_locale(lang))
        return *region;
    return std::string(kFallbackPhoneRegion);
}

std::string desktop_phone_region()
{
    // An unset variable arrives as an empty string, which has no underscore and so yields no
    // region.
    return desktop_phone_region(qgetenv("LC_TELEPHONE").toStdString(), qgetenv("LANG").toStdString());
}

}  // namespace quendal
