#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "calldata/dial_target.h"
#include "core/app_handle.h"

namespace quendal {

// Why nothing was dialled while nobody is signed in.
inline constexpr std::string_view kDialSignedOut =
    "Not dialled: nobody is signed in to Quendal. Sign in, then try again.";

// `text` (a number the program shows, or a tel:, callto: or sip: address) read by the rules of the
// user's phone region; an error text for the user when it is no number or address that can be dialled.
std::expected<DialTarget, std::string> dial_target_for(AppHandle app, const std::string& text);

// Dials a number from the user's own phone: the platform rings that phone, then calls the number.
// The command `dial_number` (the "Call" buttons and the confirm window), and the one road for any
// other "call this number" of the program. Nothing on success, else one text for the user: signed
// out, a number that cannot be dialled, or the telephony platform's refusal.
QCoro::Task<std::expected<void, std::string>> dial_number(AppHandle app, std::string text);

}  // namespace quendal
