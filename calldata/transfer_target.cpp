#include "calldata/transfer_target.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include "calldata/fill_text.h"
#include "calldata/xsi_call_matching.h"
#include "core/text.h"

namespace quendal {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

std::string sip_target(const std::string& digits, const std::string& xsi_user_id, const std::string& default_sip_domain)
{
    std::string domain = default_sip_domain;
    if (const auto at = xsi_user_id.find('@'); at != std::string::npos) {
        const auto next = xsi_user_id.find('@', at + 1);
        domain = xsi_user_id.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    }
    return "sip:" + digits + "@" + domain;
}

}  // namespace

std::optional<PhoneNumberForms> read_phone_number(std::string_view text, const std::string& region)
{
    // "00" is the international prefix of most countries; read as "+" it keeps the number's own
    // country whatever the region (North America's own prefix, 011, is the region's rule).
    std::string written(trim_white_space(text));
    if (written.starts_with("00"))
        written.replace(0, 2, "+");

    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util.Parse(written, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR || !util.IsPossibleNumber(number))
        return std::nullopt;
    PhoneNumberForms forms;
    util.Format(number, PhoneNumberUtil::E164, &forms.e164);
    // A long national number can pass the region's length rule and still, with its country code,
    // be longer than any number the telephone network can route.
    if (forms.e164.size() > 1 + kMaxE164Digits)
        return std::nullopt;
    // A national number with extra leading zeros keeps them in this form, and the same form read
    // again loses one: a number that does not read back to itself is not one to dial.
    PhoneNumber again;
    std::string again_e164;
    if (util.Parse(forms.e164, "ZZ", &again) != PhoneNumberUtil::NO_PARSING_ERROR)
        return std::nullopt;
    util.Format(again, PhoneNumberUtil::E164, &again_e164);
    if (again_e164 != forms.e164)
        return std::nullopt;
    util.Format(number, PhoneNumberUtil::INTERNATIONAL, &forms.international);
    return forms;
}

std::expected<std::string, std::string> transfer_target(const std::string& typed_target, const std::string& xsi_user_id,
                                                        const std::string& default_sip_domain,
                                                        const std::string& region)
{
    const std::string digits = digits_only(typed_target);
    if (digits.size() < 7)
        return sip_target(digits, xsi_user_id, default_sip_domain);

    const auto number = read_phone_number(typed_target, region);
    if (!number)
        return std::unexpected(fill("Transfer not sent: {} is not a phone number that can be dialled (region {}).",
                                    std::string(trim_white_space(typed_target)), region));
    return "tel:" + number->e164;
}

}  // namespace quendal
