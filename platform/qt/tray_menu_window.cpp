#include "platform/qt/tray_menu_window.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace quendal::platform {

namespace {

// A watcher that hangs must not hold up a launch for D-Bus's default 25 s.
constexpr int kWatcherCallLimitMs = 1000;

bool status_notifier_host_registered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kWatcherCallLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

}  // namespace

bool tray_host_present(bool on_wayland)
{
    if (status_notifier_host_registered())
        return true;
    // On Wayland Qt's own check knows only the watcher asked above; on X11 it also finds a tray that
    // embeds icons.
    return !on_wayland && QSystemTrayIcon::isSystemTrayAvailable();
}

TrayMenuWindow::TrayMenuWindow(QMenu& menu) : QWidget(nullptr, Qt::Window), menu_(&menu)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    new QVBoxLayout(this);
    refill();
}

void TrayMenuWindow::refill()
{
    QLayout* column = layout();
    // A button may be the one whose click rebuilt the menu: it goes once its click is over.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    if (!menu_)
        return;
    for (QAction* action : menu_->actions()) {
        if (action->isSeparator()) {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            column->addWidget(line);
            continue;
        }
        // The label goes as it stands: a button shows a doubled ampersand as one, as a menu does.
        auto* button = new QPushButton(action->text(), this);
        button->setObjectName(action->objectName());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        column->addWidget(button);
    }
    column->activate();
    adjustSize();
}

std::string TrayMenuWindow::entry_places() const
{
    nlohmann::json places = nlohmann::json::object();
    for (const QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->objectName().isEmpty())
            continue;
        const QRect r = button->geometry();
        places[button->objectName().toStdString()] = {{"text", button->text().toStdString()},
                                                      {"place", {r.x(), r.y(), r.width(), r.height()}}};
    }
    return places.dump();
}

}  // namespace quendal::platform
