#pragma once

#include <optional>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// What a popup's call controls tell the telephony platform about their call: the record's caller
// number and ids, as the page itself reads them from the record it was opened with.
struct PopupCallIdentity {
    std::string remote_number;  // "" when the record has none
    std::optional<std::string> ext_tracking_id;
    std::optional<std::string> xsi_call_id;
};

// The call identity of the record the popup window `label` shows (the `data` parameter of its page's
// address); nothing when the window is gone or shows no readable record (the idle standby).
std::optional<PopupCallIdentity> popup_call_identity(AppHandle app, const std::string& label);

// The same, from a popup page's address.
std::optional<PopupCallIdentity> call_identity_of_page(const std::string& page_url);

}  // namespace quendal
