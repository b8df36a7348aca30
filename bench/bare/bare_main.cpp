// The bare reference: a minimal QtWebEngine program with none of Quendal's host, measured by
// quendal-bench beside the real program. Modes (one per run):
//   latency <calls> <warmup> [<pages folder>]
//                             prints "navigate <ms>" per navigation of an existing hidden view that is
//                             then shown, "new_view <ms>" per new view built, loaded and shown, then
//                             "done"; <ms> runs from just before the load is asked for to the page's
//                             deferred script reading Date.now(); with a pages folder the page is
//                             that folder's popup.html (with its style sheet and script, as files,
//                             without the host's bridge), reporting right after its own script ran
//   hold <pages folder>       holds two hidden views on warmup.html and popup.html of that folder (as
//                             files, without the host's bridge), prints "holding" once both loaded
//   startup                   shows one view on a small page and stays (the bench reads its load
//                             time over DevTools)
#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// The page reports like the popup page does: its deferred script reads Date.now() as it runs.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>bare</title>
<link rel="icon" href="data:,"><script src="page.js" defer></script></head>
<body><p id="caller">Caller</p></body></html>
)";
constexpr const char* kScript = R"(const n = new URLSearchParams(location.search).get('n');
if (n) console.log('shown ' + n + ' ' + Date.now());
)";

class ReportingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    std::function<void(const QString&)> on_message;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (on_message)
            on_message(message);
    }
};

QWebEngineView* popup_sized_view(QWebEngineProfile* profile)
{
    auto* view = new QWebEngineView;
    view->setPage(new ReportingPage(profile, view));
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    view->setFixedSize(350, 248);
    return view;
}

// Loads the page numbered `n` in `view` (shown right after the load is asked for) and returns the
// milliseconds until the page reported, or -1 after ten seconds.
qint64 time_load(QWebEngineView* view, const QUrl& page, int n)
{
    auto* reporting = static_cast<ReportingPage*>(view->page());
    QEventLoop loop;
    qint64 shown = -1;
    reporting->on_message = [&](const QString& message) {
        const QStringList parts = message.split(' ');
        if (parts.size() == 3 && parts[0] == "shown" && parts[1].toInt() == n) {
            shown = parts[2].toLongLong();
            loop.quit();
        }
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QUrl url = page;
    url.setQuery(QStringLiteral("n=%1").arg(n));
    const qint64 asked = QDateTime::currentMSecsSinceEpoch();
    view->setUrl(url);
    view->show();
    if (shown < 0)
        loop.exec();
    reporting->on_message = nullptr;
    return shown < 0 ? -1 : shown - asked;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool wait_loaded(QWebEngineView* view)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool success) {
        ok = success;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return ok;
}

QUrl write_page(const QTemporaryDir& dir, const QString& popup_folder = {})
{
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    };
    write("page.js", kScript);
    if (popup_folder.isEmpty()) {
        write("page.html", kPage);
        return QUrl::fromLocalFile(dir.filePath("page.html"));
    }
    const auto read = [&](const QString& name) {
        QFile file(QDir(popup_folder).filePath(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    // Deferred scripts run in order: the report follows the popup's own script.
    QByteArray popup = read("popup.html");
    popup.replace(R"(<script src="popup.js" defer></script>)",
                  R"(<script src="popup.js" defer></script><script src="page.js" defer></script>)");
    write("page.html", popup);
    write("popup.css", read("popup.css"));
    write("popup.js", read("popup.js"));
    return QUrl::fromLocalFile(dir.filePath("page.html"));
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int latency(QWebEngineProfile* profile, const QUrl& page, int calls, int warmup)
{
    // An existing view, hidden between calls as a standby is.
    std::unique_ptr<QWebEngineView> standby(popup_sized_view(profile));
    standby->setUrl(page);
    wait_loaded(standby.get());
    int n = 0;
    for (int i = 0; i < warmup + calls; ++i) {
        pause(300);
        const qint64 ms = time_load(standby.get(), page, ++n);
        standby->hide();
        if (i >= warmup)
            say(QStringLiteral("navigate %1").arg(ms));
    }
    for (int i = 0; i < warmup + calls; ++i) {
        pause(300);
        std::unique_ptr<QWebEngineView> view(popup_sized_view(profile));
        const qint64 ms = time_load(view.get(), page, ++n);
        view->close();
        if (i >= warmup)
            say(QStringLiteral("new_view %1").arg(ms));
    }
    say("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    auto* profile = new QWebEngineProfile(&app);
    QTemporaryDir pages;

    if (mode == "latency")
        return latency(profile, write_page(pages, args.value(4)), args.value(2, "40").toInt(),
                       args.value(3, "2").toInt());

    std::vector<std::unique_ptr<QWebEngineView>> views;
    if (mode == "hold") {
        const QDir folder(args.value(2));
        QEventLoop loop;
        int loaded = 0;
        for (const char* name : {"warmup.html", "popup.html"}) {
            views.emplace_back(popup_sized_view(profile));
            QObject::connect(views.back().get(), &QWebEngineView::loadFinished, &loop, [&] {
                if (++loaded == 2)
                    loop.quit();
            });
            views.back()->setUrl(QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(name))));
        }
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        say("holding");
    } else if (mode == "startup") {
        views.emplace_back(popup_sized_view(profile));
        views.back()->setUrl(write_page(pages));
        views.back()->show();
    } else {
        std::fprintf(stderr, "usage: quendal-bench-bare latency <calls> <warmup> | hold <folder> | startup\n");
        return 2;
    }
    const int code = app.exec();
    views.clear();
    return code;
}
