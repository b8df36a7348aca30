#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusVirtualObject>

#include "platform/application_actions.h"

namespace quendal::platform {

// `org.freedesktop.Application` on one bus: `ActivateAction` runs one of the offered actions and
// answers once it is done (an error reply carries the reason); `Activate` and `Open` are not offered.
// The caller's user is asked of the bus daemon, and a caller of another user than `own_uid` is refused.
class DbusApplicationActions final : public QDBusVirtualObject, public ApplicationActions {
public:
    DbusApplicationActions(QDBusConnection bus, std::vector<std::string> actions, ApplicationActionRunner runner,
                           uid_t own_uid);
    ~DbusApplicationActions() override;

    // Takes the bus name `app_id` and registers the object at its path.
    std::expected<void, std::string> publish(const std::string& app_id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void activate_action(const QDBusMessage& message, const QDBusConnection& connection);

    QDBusConnection bus_;
    std::vector<std::string> actions_;
    ApplicationActionRunner runner_;
    uid_t own_uid_;
    QString name_;
    QString path_;
};

// The object path of an application id: "/" and the id with its dots as slashes.
QString application_object_path(const std::string& app_id);

}  // namespace quendal::platform
