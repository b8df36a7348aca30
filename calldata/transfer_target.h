#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// The most digits an international (E.164) number has, its country code included.
inline constexpr std::size_t kMaxE164Digits = 15;

// A phone number as libphonenumber reads it in `region` (a two-letter region code such as "GB"): a
// number written with "+" or "00" keeps its own country code, any other is a national number of the
// region. Nothing when it cannot be read as a possible phone number, when with its country code it
// has more digits than E.164 allows, or when its E.164 form does not read back to itself.
struct PhoneNumberForms {
    std::string e164;           // "+442079460958"
    std::string international;  // "+44 20 7946 0958"
};
std::optional<PhoneNumberForms> read_phone_number(std::string_view text, const std::string& region);

// The blind-transfer address for a typed target, not yet percent-encoded.
// - Fewer than 7 digits (an extension): "sip:{digits}@{domain}", the domain taken from the XSI user
//   id (between its first "@" and the next one or the end) or, when it holds no "@",
//   `default_sip_domain`.
// - 7 or more digits: "tel:" and the number's international (E.164) form. A number typed with "+"
//   or "00" keeps its own country code; any other is a national number of `region` (a two-letter
//   region code such as "GB"). A number that cannot be read as a possible phone number is an error
//   text for the user, so that nothing is sent for it.
std::expected<std::string, std::string> transfer_target(const std::string& typed_target, const std::string& xsi_user_id,
                                                        const std::string& default_sip_domain,
                                                        const std::string& region);

}  // namespace quendal
