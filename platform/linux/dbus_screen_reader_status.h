#pragma once

#include <functional>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/screen_reader_status.h"

namespace quendal::platform {

// The accessibility bus's own status (`org.a11y.Status` on `org.a11y.Bus`, session bus): the
// property `ScreenReaderEnabled`, read once and whenever the bus comes, and followed through its
// change signals, as Orca sets it while it runs. Reading it never starts the bus.
class DbusScreenReaderStatus : public QObject, public ScreenReaderStatus {
    Q_OBJECT

public:
    explicit DbusScreenReaderStatus(QDBusConnection bus);

    bool enabled() const override { return enabled_; }
    void on_change(std::function<void(bool enabled)> handler) override { handlers_.push_back(std::move(handler)); }

private Q_SLOTS:
    void properties_changed(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void read();
    void take(bool enabled);

    QDBusConnection bus_;
    bool enabled_ = false;
    std::vector<std::function<void(bool)>> handlers_;
};

}  // namespace quendal::platform
