#include "platform/qt/web_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMoveEvent>
#include <QWindow>

#include "platform/qt/page_bridge.h"
#include "platform/qt/x11_window_state.h"

namespace quendal::platform {

namespace {

// Long enough after the load for the page's first frame to be drawn.
constexpr int kDrawnAfterLoadMs = 100;
// Long enough for the frames a page sent before it was hidden to reach the compositor.
constexpr int kFramesDrainedMs = 200;

}  // namespace

ShellPage::ShellPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> may_stay_on, QObject* parent)
    : QWebEnginePage(profile, parent), may_stay_on_(std::move(may_stay_on))
{
    connect(this, &QWebEnginePage::loadFinished, this, [this] { shell_load_pending_ = false; });
}

void ShellPage::load_from_shell(const QUrl& url)
{
    shell_chosen_ = url;
    shell_load_pending_ = true;
    setUrl(url);
}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame)
{
    // Frames inside a page follow that page's own policy; the window's document is ours to guard.
    if (!is_main_frame)
        return true;
    if (!shell_chosen_.isEmpty() && url == shell_chosen_) {
        shell_chosen_.clear();
        return true;
    }
    return may_stay_on_(url);
}

QWebEnginePage* ShellPage::createWindow(WebWindowType)
{
    // window.open and target=_blank: the program's windows are made by the program alone.
    return nullptr;
}

WebWindow::WebWindow(std::string label, ShellPage* page) : label_(std::move(label)), page_(page)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(page);
    off_screen_step_.setSingleShot(true);
    connect(&off_screen_step_, &QTimer::timeout, this, [this] { next_off_screen_step(); });
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        drawn_since_load_ = false;
        if (off_screen_ == OffScreen::Drawing)
            off_screen_step_.start(kDrawnAfterLoadMs);
    });
}

void WebWindow::draw_off_screen()
{
    if (on_screen())
        return;
    // Asked again while it is drawn off screen (a kept window taken for the next call): the steps start
    // over from the new page's load.
    if (!isVisible()) {
        setAttribute(Qt::WA_DontShowOnScreen, true);
        QWebEngineView::setVisible(true);
    }
    page_->setVisible(true);
    off_screen_ = OffScreen::Drawing;
    off_screen_step_.stop();
    if (!page_->shell_load_pending() && !page_->isLoading())
        off_screen_step_.start(kDrawnAfterLoadMs);
}

void WebWindow::next_off_screen_step()
{
    if (off_screen_ == OffScreen::Drawing) {
        page_->setVisible(false);
        off_screen_ = OffScreen::Draining;
        off_screen_step_.start(kFramesDrainedMs);
    } else {
        end_drawing_off_screen();
    }
}

void WebWindow::end_drawing_off_screen()
{
    if (off_screen_ == OffScreen::None)
        return;
    off_screen_ = OffScreen::None;
    off_screen_step_.stop();
    QWebEngineView::setVisible(false);
    setAttribute(Qt::WA_DontShowOnScreen, false);
}

void WebWindow::set_skip_taskbar(bool skip)
{
    skip_taskbar_ = skip;
    if (on_screen())
        set_skip_taskbar_and_pager(*windowHandle(), skip);
}

void WebWindow::setVisible(bool visible)
{
    end_drawing_off_screen();
    // The window manager forgets a window's states when it is hidden; they go with each showing, before
    // the window is mapped, so that it never shows in a taskbar even for a moment.
    // A page drawn while the window was hidden (a standby handed its call) is drawn anew once shown.
    if (visible && !isVisible())
        drawn_since_load_ = false;
    WId written = 0;
    if (visible && !isVisible() && skip_taskbar_) {
        create();
        set_skip_taskbar_and_pager(*windowHandle(), *skip_taskbar_);
        written = windowHandle()->winId();
    }
    QWebEngineView::setVisible(visible);
    if (written && windowHandle() && windowHandle()->winId() != written)
        set_skip_taskbar_and_pager_while_mapping(*windowHandle(), *skip_taskbar_);
    // The page may have been hidden on its own while the window was drawn off screen.
    if (visible)
        page_->setVisible(true);
    else
        activate_when_exposed_ = false;
}

void WebWindow::activate()
{
    raise();
    activateWindow();
    QWindow* handle = windowHandle();
    if (handle && !handle->isExposed()) {
        activate_when_exposed_ = true;
        handle->installEventFilter(this);
    }
}

void WebWindow::moveEvent(QMoveEvent* event)
{
    QWebEngineView::moveEvent(event);
    emit moved();
}

// The page is drawn by a child widget of the view, which the webview may replace: each one is watched
// for its paints.
bool WebWindow::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    return QWebEngineView::event(event);
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The native window is watched only for the expose that an activation waits for.
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose && activate_when_exposed_ && windowHandle()->isExposed()) {
            activate_when_exposed_ = false;
            windowHandle()->removeEventFilter(this);
            raise();
            activateWindow();
        }
        return QWebEngineView::eventFilter(watched, event);
    }
    // A paint during a load is forgotten when the load finishes.
    if (event->type() == QEvent::Paint)
        drawn_since_load_ = true;
    return QWebEngineView::eventFilter(watched, event);
}

void WebWindow::closeEvent(QCloseEvent* event)
{
    QWebEngineView::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

}  // namespace quendal::platform
