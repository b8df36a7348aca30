#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include "platform/global_shortcuts.h"

namespace quendal::platform {

// One pending portal request: it keeps the `Response` from the moment it is subscribed, so that an
// answer coming before the call's own reply is not lost.
class PortalResponse final : public QObject {
    Q_OBJECT

public:
    std::optional<std::pair<uint, QVariantMap>> answer;

Q_SIGNALS:
    void arrived();

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        answer = std::pair(code, results);
        Q_EMIT arrived();
    }
};

// The XDG desktop portal's `org.freedesktop.portal.GlobalShortcuts`: one session, created at the
// first registration, to which the program's shortcuts are bound; the portal's `Activated` signal of
// that session reaches the handler.
class PortalGlobalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT

public:
    // How long the portal may take to answer one request (a dialog may be shown to the user first).
    static constexpr std::chrono::seconds kRequestLimit{120};

    explicit PortalGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds request_limit = kRequestLimit);

    QCoro::Task<bool> available() override;
    QCoro::Task<std::expected<std::vector<GlobalShortcut>, std::string>> register_shortcuts(
        std::vector<GlobalShortcut> shortcuts) override;
    void on_activated(std::function<void(const std::string& id)> handler) override { handler_ = std::move(handler); }

private Q_SLOTS:
    // `Activated`: the session, the shortcut's id, a time stamp and options.
    void activated(const QDBusMessage& signal);

private:
    // Sends one portal request and waits for its `Response`: the results, or why there are none.
    QCoro::Task<std::expected<QVariantMap, std::string>> request(const QString& method, QVariantList arguments,
                                                                 const QString& token);
    QCoro::Task<std::expected<QDBusObjectPath, std::string>> create_session();

    QDBusConnection bus_;
    std::chrono::milliseconds request_limit_;
    std::uint64_t next_token_ = 1;
    std::optional<QDBusObjectPath> session_;
    std::function<void(const std::string&)> handler_;
};

// Where the portal answers a request made with `token` by the connection `unique_name` (":1.42").
QString portal_request_path(const QString& unique_name, const QString& token);

}  // namespace quendal::platform
