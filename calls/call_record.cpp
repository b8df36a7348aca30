/*
 * Turns call data into the texts and JSON that the popup works with, and passes state changes on.
 * A record becomes ordered JSON text, instants become UTC text, and a state update becomes an
 * event payload. Sending an update touches three places in turn: the popup window, the registry's
 * last known state, and the call's notification. The conversions keep no state between calls apart
 * from the CRC table, which is built once.
 */
#include "calls/call_record.h"

#include "calls/call_alerts.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "calls/call_records.h"
#include "core/app_state.h"
#include "platform/shell.h"

namespace quendal {

namespace {

// 9999-12-31T23:59:59.999Z: the last instant the four-digit year of the text can hold.
constexpr std::int64_t kLastWritableMillis = 253'402'300'799'999;

struct UtcParts {
    int year;
    unsigned month, day, hour, minute, second;
};

// Splits the instant at the start of its day and reads the date from one half and the clock from
// the other: 90061 is day 86400 plus 3661 seconds, so 1970-01-02 01:01:01.
UtcParts utc_parts(std::int64_t unix_seconds)
{
    using namespace std::chrono;
    const sys_seconds instant{seconds{unix_seconds}};
    const auto day_start = floor<days>(instant);
    const year_month_day ymd{day_start};
    const hh_mm_ss time{instant - day_start};
    return UtcParts{static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()),
                    static_cast<unsigned>(ymd.day()),
                    static_cast<unsigned>(time.hours().count()),
                    static_cast<unsigned>(time.minutes().count()),
                    static_cast<unsigned>(time.seconds().count())};
}

// Uses ordered_json because plain json sorts its keys. The two free-form members are carried over
// through text, so their own keys keep the order plain json gave them.
nlohmann::ordered_json to_ordered_json(const CallData& call)
{
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (const auto& s : call.segments)
        segments.push_back(nlohmann::ordered_json{{"status", s.status}, {"sub_status", s.sub_status}});
    return nlohmann::ordered_json{
        {"id", call.id},
        {"ext_tracking_id", call.ext_tracking_id},
        {"xsi_call_id", call.xsi_call_id},
        {"direction", call.direction},
        {"remote_name", call.remote_name},
        {"remote_number", call.remote_number},
        {"start_time", call.start_time},
        {"segments", std::move(segments)},
        {"integration", nlohmann::ordered_json::parse(call.integration.dump())},
        {"default_links", nlohmann::ordered_json::parse(call.default_links.dump())},
        {"redirect_from_name", call.redirect_from_name},
        {"redirect_from_number", call.redirect_from_number},
        {"_source", call.source},
    };
}

}  // namespace

std::string serialize_call_data(const CallData& call)
{
    try {
        // The building step belongs inside the try as well, since it dumps the free-form members
        // and can throw the same exceptions.
        return to_ordered_json(call).dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        return {};
    }
}

std::string call_id_text(std::int64_t id)
{
    return std::to_string(id);
}

std::uint32_t crc32(std::string_view bytes)
{
    // Each entry is the effect of one byte value after eight shifts, lowest bit first. For 128,
    // seven shifts leave 1 and the eighth gives 0xEDB88320.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::optional<std::string> utc_millis_text(std::int64_t unix_millis)
{
    // Zero counts as no time at all. 1500 passes and gives 1970-01-01T00:00:01.500Z.
    if (unix_millis <= 0 || unix_millis > kLastWritableMillis)
        return std::nullopt;
    const UtcParts p = utc_parts(unix_millis / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%03dZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, static_cast<int>(unix_millis % 1000));
    return std::string(text);
}

std::string utc_seconds_text(std::uint64_t unix_seconds)
{
    // Later values are held at 9999-12-31T23:59:59Z, which also keeps the cast to a signed number
    // from overflowing. Unlike the millisecond form, zero is written out, as 1970-01-01T00:00:00Z.
    const UtcParts p =
        utc_parts(static_cast<std::int64_t>(std::min<std::uint64_t>(unix_seconds, kLastWritableMillis / 1000)));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return std::string(text);
}

nlohmann::json to_json(const CallStateUpdate& update)
{
    nlohmann::json payload{{"status", update.status}, {"call_id", update.call_id}};
    // An absent part leaves its key out instead of writing null.
    if (update.xsi_call_id)
        payload["xsi_call_id"] = *update.xsi_call_id;
    if (update.remote_name)
        payload["remote_name"] = *update.remote_name;
    if (update.remote_number)
        payload["remote_number"] = *update.remote_number;
    return payload;
}

void send_call_state_update(AppHandle app, const std::string& label, const CallStateUpdate& update)
{
    (void)app.shell->emit_to(label, "call-state-update", to_json(update));
    // Stored whether or not the window got the event; a call without a record gets one here.
    app.calls->set_call_state(update.call_id, update.status);
    notify_call_state(app, update);
}

}  // namespace quendal
