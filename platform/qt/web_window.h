#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace quendal::platform {

class PageBridge;

// A window's page: it stays on the program's own origin or the addresses `may_stay_on` allows, and
// opens no other window.
class ShellPage final : public QWebEnginePage {
    Q_OBJECT
public:
    ShellPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> may_stay_on, QObject* parent);

    // Loads an address the shell itself chose (a window's page, a data address), which the navigation
    // rule would otherwise refuse.
    void load_from_shell(const QUrl& url);
    // From a load the shell asked for until it finished: the webview itself reports a load only once
    // it has begun, a moment after the asking.
    bool shell_load_pending() const { return shell_load_pending_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    std::function<bool(const QUrl&)> may_stay_on_;
    QUrl shell_chosen_;
    bool shell_load_pending_ = false;
};

// One top-level window of the shell: a webview with its page and bridge.
class WebWindow final : public QWebEngineView {
    Q_OBJECT
public:
    WebWindow(std::string label, ShellPage* page);

    const std::string& label() const { return label_; }
    // A window kept after its close serves the next window of its kind under that window's label.
    void relabel(std::string label) { label_ = std::move(label); }
    void set_bridge(PageBridge* bridge) { bridge_ = bridge; }
    ShellPage* shell_page() const { return page_; }
    PageBridge* bridge() const { return bridge_; }

    // Whether the window's size is fixed (not resizable by the user).
    bool fixed_size = false;

    // Keeps the window out of the desktop's taskbars and pagers, or lets it back in. Applies now to a
    // window on the desktop and from its next showing to one that is not.
    void set_skip_taskbar(bool skip);
    bool skips_taskbar() const { return skip_taskbar_.value_or(false); }

    // Has a hidden window drawn where nobody sees it (it is never put on the desktop) while its page
    // loads, then hidden again in two steps: the page first, so that it stops sending frames, and the
    // window once those have drained. A view that has never been drawn builds its drawing surfaces when
    // it is first shown, which a ringing call would wait for; and a view hidden while its page still
    // sends frames can leave the webview's compositor waiting for them, ticking while the program idles.
    // Showing the window meanwhile ends it at once. Does nothing for a window on the desktop.
    void draw_off_screen();
    // On the desktop: shown, and not just being drawn off screen.
    bool on_screen() const { return isVisible() && off_screen_ == OffScreen::None; }
    void setVisible(bool visible) override;
    // Whether the view has drawn a frame since its page last finished loading and the window last came
    // onto the desktop; a load under way is the caller's to check.
    bool drawn_since_load() const { return drawn_since_load_; }
    // Raises the window and asks for the keys. A window the window manager has not put on the desktop
    // yet asks again once it is there: a request for a window the manager does not know is dropped,
    // which on a busy machine is any window shown a moment before.
    void activate();

signals:
    void moved();
    void closed();

protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class OffScreen { None, Drawing, Draining };

    void next_off_screen_step();
    void end_drawing_off_screen();

    std::string label_;
    ShellPage* page_;
    PageBridge* bridge_ = nullptr;
    OffScreen off_screen_ = OffScreen::None;
    QTimer off_screen_step_;
    bool drawn_since_load_ = false;
    bool activate_when_exposed_ = false;
    // Unset until asked for, so that a window that never was has nothing written for it.
    std::optional<bool> skip_taskbar_;
};

}  // namespace quendal::platform
