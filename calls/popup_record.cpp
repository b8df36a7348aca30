/*
 * Reads a call's identity back out of a popup's own address. The window label leads to the current
 * URL, the URL's `data` parameter to the record's JSON, and the record to the number and ids. A
 * step that finds nothing ends the lookup with nullopt, but a readable record that lacks fields
 * still gives an identity, with gaps.
 */
#include "calls/popup_record.h"

#include <QUrl>
#include <QUrlQuery>

#include "core/json_fields.h"
#include "platform/outside_json.h"
#include "platform/shell.h"

namespace quendal {

namespace {

// An id as the page hands it on: a text unless empty, a whole number as its decimal form.
std::optional<std::string> id_text(const nlohmann::json& record, std::string_view key)
{
    const nlohmann::json* value = json_field(record, key);
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        std::string text = value->get<std::string>();
        return text.empty() ? std::nullopt : std::optional(std::move(text));
    }
    if (const auto number = json_int64(*value))
        return std::to_string(*number);
    return std::nullopt;
}

}  // namespace

std::optional<PopupCallIdentity> call_identity_of_page(const std::string& page_url)
{
    const QUrlQuery query(QUrl(QString::fromStdString(page_url)));
    if (!query.hasQueryItem(QStringLiteral("data")))
        return std::nullopt;
    // FullyDecoded undoes the percent-encoding under which the record travels in the address, so
    // `%7B` is `{` again before the JSON is parsed.
    const std::string data = query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded).toStdString();
    const nlohmann::json record = parse_outside_json(data);
    if (record.is_discarded() || !record.is_object())
        return std::nullopt;
    // The number falls back to "" while the ids stay unset, so `{}` is still an identity and not a
    // failure.
    return PopupCallIdentity{.remote_number = id_text(record, "remote_number").value_or(""),
                             .ext_tracking_id = id_text(record, "ext_tracking_id"),
                             .xsi_call_id = id_text(record, "xsi_call_id")};
}

std::optional<PopupCallIdentity> popup_call_identity(AppHandle app, const std::string& label)
{
    if (!app.shell->has_window(label))
        return std::nullopt;
    const auto url = app.shell->current_url(label);
    if (!url)
        return std::nullopt;
    return call_identity_of_page(*url);
}

}  // namespace quendal
