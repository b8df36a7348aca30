/*
 * Builds the JSON text of the call stream's lifecycle frames from a FakeCall, and a ready-made
 * ringing call to feed into it. Details of the call go in a nested payload, while the ids and the
 * sequence number stand beside it at the top level.
 */
#include "tests/fake_service/call_frames.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quendal::test {

QByteArray lifecycle_frame(const QByteArray& action, const FakeCall& call, std::int64_t seq)
{
    QJsonObject payload{
        {"state", QString::fromUtf8(call.state)},
        {"answered", call.answered},
        {"direction", QString::fromUtf8(call.direction)},
        {"remote_party_name", QString::fromUtf8(call.remote_name)},
        {"remote_party_address", QString::fromUtf8(call.remote_number)},
    };
    // An empty id or a start time of 0 leaves its key out of the payload altogether, instead of
    // sending an empty value.
    if (!call.primary_call_id.isEmpty())
        payload.insert("primary_call_id", QString::fromUtf8(call.primary_call_id));
    if (call.started_at_ms > 0)
        payload.insert("started_at_ms", static_cast<qint64>(call.started_at_ms));
    const QJsonObject frame{
        {"event", "lifecycle"},
        {"action", QString::fromUtf8(action)},
        {"conversation_id", QString::fromUtf8(call.conversation_id)},
        {"seq", static_cast<qint64>(seq)},
        {"popup_id", static_cast<qint64>(call.popup_id)},
        {"payload", payload},
    };
    return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

FakeCall ringing_call(std::int64_t id, const QByteArray& name, const QByteArray& number)
{
    // Id 722 gives "conv-722" and "callhalf-722:0"; the state and direction keep FakeCall's
    // defaults, "ringing" and "incoming".
    const QByteArray n = QByteArray::number(static_cast<qint64>(id));
    return FakeCall{.popup_id = id,
                    .conversation_id = "conv-" + n,
                    .remote_name = name,
                    .remote_number = number,
                    .primary_call_id = "callhalf-" + n + ":0"};
}

}  // namespace quendal::test
