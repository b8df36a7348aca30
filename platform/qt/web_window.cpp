#include "platform/qt/web_window.h"

#include <QCloseEvent>
#include <QMoveEvent>

#include "platform/qt/page_bridge.h"

namespace quendal::platform {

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
}

void WebWindow::moveEvent(QMoveEvent* event)
{
    QWebEngineView::moveEvent(event);
    emit moved();
}

void WebWindow::closeEvent(QCloseEvent* event)
{
    QWebEngineView::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

}  // namespace quendal::platform
