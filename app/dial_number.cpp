/*
 * Checks the sign-in, reads the text into a target by the phone region in the settings, then asks
 * the telephony platform for the call. The first step that fails ends the coroutine with its error
 * text.
 */
#include "app/dial_number.h"

#include "calldata/xsi_new_call.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/settings_file.h"

namespace quendal {

std::expected<DialTarget, std::string> dial_target_for(AppHandle app, const std::string& text)
{
    return dial_target_of_number(text, phone_region_of(current_settings(app.state->data_dir)));
}

QCoro::Task<std::expected<void, std::string>> dial_number(AppHandle app, std::string text)
{
    const bool signed_in = app.state->session.with([](const auto& session) { return session.has_value(); });
    if (!signed_in)
        co_return std::unexpected(std::string(kDialSignedOut));
    const auto target = dial_target_for(app, text);
    if (!target) {
        write_log("DIAL: refused: " + escape_control_characters(target.error()));
        co_return std::unexpected(target.error());
    }
    write_log("DIAL: calling " + target->address);
    auto placed = co_await xsi_new_call(app, target->address);
    if (!placed)
        write_log("DIAL: failed: " + escape_control_characters(placed.error()));
    // The platform's result goes back unchanged, error text included; the log line above is only a
    // record.
    co_return placed;
}

}  // namespace quendal
