#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quendal::test {

// An X display of the test's own (Xvfb) with a window manager (openbox) on it, so that what the
// window manager carries out (a window drag, the focus a click gives) happens as on a desktop, away
// from the shared display of the other tests. No tray runs on it.
class PrivateDesktop {
public:
    ~PrivateDesktop();

    static bool tools_available();

    bool start();

    const std::string& display() const { return display_; }

    // The standard output of `tool` run on this display.
    QString run(const QString& tool, const QStringList& arguments) const;

    // The shown top-level windows titled exactly `title`.
    QStringList windows_titled(const QString& title) const;
    // The shown top-level window titled exactly `title`, if there is one and only one.
    std::optional<QString> window_titled(const QString& title) const;

    // Where a window stands on the screen.
    std::optional<QPoint> position_of(const QString& window) const;

private:
    QProcessEnvironment environment() const;

    QProcess server_;
    QProcess wm_;
    QByteArray output_;
    std::string display_;
};

}  // namespace quendal::test
