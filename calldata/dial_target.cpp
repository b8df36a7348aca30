/*
 * Reads a link or a typed number into the address to dial and the text to show, or into an error
 * text for the user. Both public readers go through target_of, which checks length and characters,
 * finds the scheme and picks the phone or the SIP reader. With a scheme, the rest is decoded and
 * its characters are checked again, since decoding can produce ones the first check could not see.
 * The readers accept listed characters only, so whatever is not named is refused.
 */
#include "calldata/dial_target.h"

#include <algorithm>
#include <array>
#include <optional>

#include "calldata/fill_text.h"
#include "calldata/transfer_target.h"
#include "calldata/xsi_call_matching.h"
#include "core/text.h"

namespace quendal {

namespace {

// Fewer digits than this is a number of the user's own company, dialled as it is.
constexpr std::size_t kMinPhoneNumberDigits = 7;
// "8" is refused, while "88" is dialled as an internal number.
constexpr std::size_t kMinInternalDigits = 2;

constexpr std::string_view kNotDialled = "Not dialled: ";
constexpr std::string_view kOnlyThreeSchemes = "Not dialled: only tel:, callto: and sip: links can be dialled.";
constexpr std::string_view kTooLong = "Not dialled: the link is too long to be a phone number or SIP address.";
constexpr std::string_view kStrangeCharacters =
    "Not dialled: the link holds characters that no phone number or SIP address has.";

enum class Scheme { Tel, Callto, Sip };

// The prefix includes the colon, so a word that merely starts with "tel" does not match.
struct SchemeName {
    std::string_view prefix;
    Scheme scheme;
};
constexpr std::array<SchemeName, 3> kSchemes{
    {{"tel:", Scheme::Tel}, {"callto:", Scheme::Callto}, {"sip:", Scheme::Sip}}};

// Returns the whole table entry because the caller needs the prefix's length to cut it off as well
// as the scheme.
std::optional<SchemeName> scheme_of(std::string_view text)
{
    for (const SchemeName& name : kSchemes)
        if (text.size() >= name.prefix.size() &&
            equal_ignoring_ascii_case(text.substr(0, name.prefix.size()), name.prefix))
            return name;
    return std::nullopt;
}

// Printable ASCII only: no control character, no line end, no NUL, nothing beyond ASCII.
bool printable_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Returns -1 for a character that is not a hex digit, which no valid digit can yield.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text with each "%XX" decoded, once; nothing for a "%" not followed by two hex digits.
std::optional<std::string> percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: in "%4" the index i + 2 is past the end, while in "%41" it is
        // the last character.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2B" gives 2 * 16 + 11 = 43, which is "+".
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits, and the output is never read again: "%2541" becomes "%41" and not
        // "A".
        i += 2;
    }
    return out;
}

// "+" is absent because the caller has already taken one off the front; a second one makes the
// number malformed.
bool number_character(char c)
{
    return is_ascii_digit(c) || c == '-' || c == '.' || c == '(' || c == ')' || c == ' ';
}

std::expected<DialTarget, std::string> phone_number_target(std::string_view written, const std::string& region)
{
    const std::string_view number = trim(written, " ");
    const std::string_view rest = number.starts_with('+') ? number.substr(1) : number;
    const std::string digits = digits_only(number);
    // The digits are counted apart from the characters because text such as "(-)" passes the
    // character test without holding a digit.
    const bool well_formed = !rest.empty() && std::all_of(rest.begin(), rest.end(), number_character) &&
                             digits.size() >= kMinInternalDigits && digits.size() <= kMaxE164Digits;
    if (!well_formed)
        return std::unexpected(std::string(kNotDialled) + "\"" + std::string(number) +
                               "\" is not a phone number or SIP address.");
    // "10-88" is dialled as "1088", without "tel:". A leading "+" marks an international number
    // however short it is, so "+12345" goes to read_phone_number instead.
    if (digits.size() < kMinPhoneNumberDigits && !number.starts_with('+'))
        return DialTarget{.address = digits, .shown = digits};
    const auto forms = read_phone_number(number, region);
    if (!forms)
        return std::unexpected(fill("Not dialled: {} is not a phone number that can be dialled (region {}).",
                                    std::string(number), region));
    return DialTarget{.address = "tel:" + forms->e164, .shown = forms->international};
}

bool sip_user_character(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-' ||
           c == '+';
}

// Has no ":" because the port is cut off first, and no "[" or "]", so a bracketed IPv6 address is
// refused.
bool host_character(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// user@host or user@host:port, and nothing else: parameters (";transport=...") and headers ("?...")
// would reach the platform's dialling untouched, so they are refused rather than dropped.
std::expected<DialTarget, std::string> sip_target(std::string_view address)
{
    // Without an "@" both parts stay empty and fail the check below. A second "@" falls into the
    // host, where it is not an allowed character.
    const auto at = address.find('@');
    const std::string_view user = at == std::string_view::npos ? std::string_view() : address.substr(0, at);
    std::string_view host = at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
    std::optional<std::string_view> port;
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // An absent port and an unreadable one both give no number here, so the next line looks at
    // `port` itself to tell them apart. 0 and 65536 are refused, 1 and 65535 pass.
    const auto port_number = port ? parse_unsigned(*port) : std::nullopt;
    const bool port_well_formed = !port || (port_number && *port_number > 0 && *port_number <= 65535);
    const bool well_formed = !user.empty() && std::all_of(user.begin(), user.end(), sip_user_character) &&
                             !host.empty() && std::all_of(host.begin(), host.end(), host_character) &&
                             !host.starts_with('.') && !host.starts_with('-') && port_well_formed;
    if (!well_formed)
        return std::unexpected(std::string(kNotDialled) + "\"" + std::string(address) +
                               "\" is not a SIP address that can be dialled (user@host, no parameters).");
    return DialTarget{.address = "sip:" + std::string(address), .shown = std::string(address)};
}

// The part after the scheme, decoded and checked as text.
std::expected<std::string, std::string> link_body(std::string_view after_scheme, Scheme scheme)
{
    // "tel://" and "callto://" are common in pages even though the schemes have no authority.
    if (scheme != Scheme::Sip && after_scheme.starts_with("//"))
        after_scheme.remove_prefix(2);
    // Decoding comes before the character check: "%0A" is printable as written but turns into a
    // line end.
    const auto decoded = percent_decoded(after_scheme);
    // A "%" left after one decoding is a second layer of encoding meant to slip past a check.
    if (!decoded || !printable_ascii(*decoded) || decoded->find('%') != std::string::npos)
        return std::unexpected(std::string(kStrangeCharacters));
    return *decoded;
}

std::expected<DialTarget, std::string> target_of(std::string_view text, const std::string& region, bool scheme_required)
{
    // Measured on the raw text, spaces included: 256 bytes pass and 257 do not. Decoding can only
    // shorten the text, so the limit holds afterwards too.
    if (text.size() > kMaxDialTextBytes)
        return std::unexpected(std::string(kTooLong));
    if (!printable_ascii(text))
        return std::unexpected(std::string(kStrangeCharacters));
    const std::string_view trimmed = trim(text, " ");
    const auto scheme = scheme_of(trimmed);
    // Text without a scheme is not percent-decoded; a "%" in it fails the phone number check.
    if (!scheme) {
        if (scheme_required)
            return std::unexpected(std::string(kOnlyThreeSchemes));
        return phone_number_target(trimmed, region);
    }
    const auto body = link_body(trimmed.substr(scheme->prefix.size()), scheme->scheme);
    if (!body)
        return std::unexpected(body.error());
    if (scheme->scheme == Scheme::Sip)
        return sip_target(*body);
    return phone_number_target(*body, region);
}

}  // namespace

// Looks at the text as it stands: a leading space gives false here, although target_of trims
// spaces before it looks for the scheme.
bool has_dial_scheme(std::string_view text)
{
    return scheme_of(text).has_value();
}

std::expected<DialTarget, std::string> dial_target_of_link(std::string_view link, const std::string& region)
{
    return target_of(link, region, true);
}

// The scheme is optional, so a plain "1088" is read as a number; dial_target_of_link refuses the
// same text.
std::expected<DialTarget, std::string> dial_target_of_number(std::string_view text, const std::string& region)
{
    return target_of(text, region, false);
}

}  // namespace quendal
