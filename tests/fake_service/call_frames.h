#pragma once

#include <cstdint>

#include <QByteArray>

namespace quendal::test {

// One call as the service describes it in its stream's lifecycle frames.
struct FakeCall {
    std::int64_t popup_id = 0;
    QByteArray conversation_id;  // the call leg's conversation id
    QByteArray remote_name;
    QByteArray remote_number;      // "+15551234567"
    QByteArray primary_call_id;    // the XSI call id ("callhalf-722:0"); empty: left out
    QByteArray state = "ringing";  // "ringing", "answered" or "held"
    bool answered = false;
    QByteArray direction = "incoming";
    std::int64_t started_at_ms = 0;  // 0: left out
};

// A ringing incoming call `id` from `name` at `number`, its legs named after the id ("conv-<id>",
// "callhalf-<id>:0").
FakeCall ringing_call(std::int64_t id, const QByteArray& name = "Grace Hopper",
                      const QByteArray& number = "+15557654321");

// A lifecycle frame ("open", "update" or "close") for `call`, as the service sends it on the stream.
QByteArray lifecycle_frame(const QByteArray& action, const FakeCall& call, std::int64_t seq = 1);

}  // namespace quendal::test
