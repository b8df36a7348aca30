#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantList>

namespace quendal::test {

// A desktop service object on a test's private bus: it records every method call and answers each
// with what `answer` gives (an error where it gives nothing).
class FakeBusObject : public QDBusVirtualObject {
public:
    std::function<std::optional<QVariantList>(const QDBusMessage&)> answer;
    std::vector<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls.push_back(message);
        const auto reply = answer ? answer(message) : std::nullopt;
        connection.send(reply ? message.createReply(*reply)
                              : message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
        return true;
    }
    // The calls of one method, in order.
    std::vector<QDBusMessage> calls_of(const QString& member) const
    {
        std::vector<QDBusMessage> out;
        for (const QDBusMessage& call : calls)
            if (call.member() == member)
                out.push_back(call);
        return out;
    }
};

}  // namespace quendal::test
