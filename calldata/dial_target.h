#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quendal {

// Longest link or typed number the program reads; anything longer is refused whole.
inline constexpr std::size_t kMaxDialTextBytes = 256;

// What the user's own phone is asked to dial, after the text it came from was read.
struct DialTarget {
    // The address the telephony platform dials: "tel:+442079460958" (a phone number, E.164),
    // "1088" (a short internal number, as typed) or "sip:alice@example.com".
    std::string address;
    // How the user sees it: "+44 20 7946 0958", "1088", "alice@example.com".
    std::string shown;
};

// Whether `text` begins with a scheme the program dials ("tel:", "callto:", "sip:", in any case).
bool has_dial_scheme(std::string_view text);

// A link of the desktop (`quendal tel:+44...`) as a target to dial. A link's text is data: only the
// tel:, callto: and sip: schemes; the part after the scheme percent-decoded once; a phone number of
// digits with "+" in front and "-", ".", "(", ")" or spaces between them, read by libphonenumber in
// `region` (fewer than 7 digits is an internal number), or a SIP address user@host with no
// parameters or headers. Anything else (control characters, other characters, text longer than
// `kMaxDialTextBytes`, a number libphonenumber rejects) is an error text for the user.
std::expected<DialTarget, std::string> dial_target_of_link(std::string_view link, const std::string& region);

// A number the program shows (a contact's phone, a caller's number) as a target to dial: the same
// rules, with or without one of the three schemes in front.
std::expected<DialTarget, std::string> dial_target_of_number(std::string_view text, const std::string& region);

}  // namespace quendal
