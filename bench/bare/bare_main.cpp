// The bare reference: a minimal QtWebEngine program with none of Quendal's host, measured by
// quendal-bench beside the real program. Modes (one per run):
//   serve <pages folder>      the long-lived reference that the bench drives one command at a time, so
//                             that its figures are taken interleaved with the real program's. Prints
//                             "ready" once its two hidden standby views (one on the small page, one on
//                             that folder's popup.html) have loaded, then answers each line of its
//                             standard input with one line:
//                               navigate small|popup <n>  -> "navigate small|popup <n> <ms> <painted>":
//                                   the standby view of that page is navigated to it and shown, then hidden
//                               new_view small|popup <n>  -> "new_view small|popup <n> <ms> <painted>": a
//                                   new view is built, loaded and shown, then closed
//                               floor <n>                 -> "floor <n> <painted>": a hidden view, loaded
//                                   and painted once before, is shown and one text in it changed
//                               hold <k>                  -> "holding <k>" once exactly k shown views
//                                   on the popup page stand and have loaded
//                               quit
//                             <ms> runs from just before the load is asked for to the page's deferred
//                             script reading Date.now(), -1 when it did not report within ten seconds.
//                             <painted> runs from the same moment to the presentation of the first frame
//                             that shows the caller's name (its element timing, "caller-name"), -1 when
//                             none came.
//                             The popup page is that folder's popup.html as files, without the host's
//                             bridge, reporting right after its own scripts ran. Its scripts are ES
//                             modules, which a page loads from files only where the profile lets local
//                             pages read files (set below): they run, and their calls to the missing
//                             bridge fail.
//   hold <pages folder>       holds two hidden views on warmup.html and popup.html of that folder (as
//                             files, without the host's bridge), prints "holding" once both loaded
//   startup                   shows one view on a small page and stays (the bench reads its load
//                             time over DevTools)
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The page reports like the popup page does: its deferred script reads Date.now() as it runs. It also
// reports when the caller's name was presented on screen: the element timing of the element marked
// "caller-name" gives the presentation time of each frame that first painted a new text in it, which a
// requestAnimationFrame would only bound from the page's side. Our popup page may paint its placeholder
// before its scripts ran: only a paint after the "shown" stamp (the name is drawn by then) counts.
// `rename(k)` puts a new name element in place of the old one, for the floor.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>bare</title>
<link rel="icon" href="data:,"><script src="page.js" defer></script></head>
<body><p id="caller" elementtiming="caller-name">Caller</p></body></html>
)";
constexpr const char* kScript = R"(const n = new URLSearchParams(location.search).get('n');
if (n) console.log('shown ' + n + ' ' + Date.now());
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (entry.identifier !== 'caller-name') continue;
    const k = (entry.element && entry.element.dataset.n) || n;
    if (k) console.log('painted ' + k + ' ' + (performance.timeOrigin + entry.renderTime).toFixed(1));
  }
}).observe({ type: 'element', buffered: true });
window.rename = (k) => {
  const name = document.createElement('p');
  name.id = 'caller';
  name.setAttribute('elementtiming', 'caller-name');
  name.dataset.n = k;
  name.textContent = 'Caller ' + k;
  document.getElementById('caller').replaceWith(name);
};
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

// Milliseconds from just before the view was asked to load or change, -1 for what never came.
struct Timing {
    double shown = -1;    // the page's script ran
    double painted = -1;  // the frame showing the caller's name was presented
};

// Runs `start` and waits (up to ten seconds) for the page of `view` to report both stamps numbered `n`
// (or only the paint, `wants_shown` false).
Timing time_reports(QWebEngineView* view, int n, bool wants_shown, const std::function<void()>& start)
{
    auto* reporting = static_cast<ReportingPage*>(view->page());
    QEventLoop loop;
    double shown = -1;
    double painted = -1;
    reporting->on_message = [&](const QString& message) {
        const QStringList parts = message.split(' ');
        if (parts.size() != 3 || parts[1].toInt() != n)
            return;
        if (parts[0] == "shown")
            shown = parts[2].toDouble();
        else if (parts[0] == "painted" && painted < 0 && (!wants_shown || (shown >= 0 && parts[2].toDouble() >= shown)))
            painted = parts[2].toDouble();
        if (painted >= 0 && (shown >= 0 || !wants_shown))
            loop.quit();
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const auto asked = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    start();
    loop.exec();
    reporting->on_message = nullptr;
    return {shown < 0 ? -1 : shown - asked, painted < 0 ? -1 : painted - asked};
}

// Loads the page numbered `n` in `view`, shown right after the load is asked for. The popup page gets
// a call's record as our host gives it, so that its own scripts draw the caller's name.
Timing time_load(QWebEngineView* view, const QUrl& page, int n)
{
    QUrl url = page;
    const QString record = QStringLiteral(R"({"id":%1,"direction":"incoming","remote_name":"Bench Caller",)"
                                          R"("remote_number":"+15551234567"})")
                               .arg(n);
    url.setQuery(QStringLiteral("n=%1&data=%2").arg(n).arg(QString::fromLatin1(QUrl::toPercentEncoding(record))));
    return time_reports(view, n, true, [&] {
        view->setUrl(url);
        view->show();
    });
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits until every one of `views` has finished loading (successfully or not), up to 20 s each way.
bool wait_loaded(const std::vector<QWebEngineView*>& views)
{
    QEventLoop loop;
    std::size_t loaded = 0;
    bool ok = true;
    for (QWebEngineView* view : views)
        QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool success) {
            ok = ok && success;
            if (++loaded == views.size())
                loop.quit();
        });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return ok && loaded == views.size();
}

void write_file(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

// The small page, written into `dir` with its reporting script.
QUrl write_small_page(const QTemporaryDir& dir)
{
    write_file(dir.filePath("page.js"), kScript);
    write_file(dir.filePath("small.html"), kPage);
    return QUrl::fromLocalFile(dir.filePath("small.html"));
}

// A copy of the popup page of `popup_folder`, written into `dir`. It keeps loading its style sheets,
// scripts and images from that folder (a base address) and reports from one more deferred script
// placed after its own ones, which run in document order before it.
QUrl write_popup_page(const QTemporaryDir& dir, const QString& popup_folder)
{
    write_file(dir.filePath("page.js"), kScript);
    QFile source(QDir(popup_folder).filePath("popup.html"));
    source.open(QIODevice::ReadOnly);
    QByteArray popup = source.readAll();
    const QByteArray base = QUrl::fromLocalFile(QDir(popup_folder).absolutePath() + "/").toEncoded();
    const QByteArray report = QUrl::fromLocalFile(dir.filePath("page.js")).toEncoded();
    popup.replace("<head>", "<head>\n<base href=\"" + base + "\">");
    popup.replace("</head>", "<script src=\"" + report + "\" defer></script>\n</head>");
    write_file(dir.filePath("popup.html"), popup);
    return QUrl::fromLocalFile(dir.filePath("popup.html"));
}

struct Pages {
    QUrl small;
    QUrl popup;
};

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The reference that the bench drives over standard input, one command after the other.
class Server {
public:
    Server(QWebEngineProfile* profile, Pages pages) : profile_(profile), pages_(std::move(pages)) {}

    bool start()
    {
        // Existing views, hidden between navigations as a standby is.
        for (const QUrl& page : {pages_.small, pages_.popup}) {
            standbys_.emplace_back(popup_sized_view(profile_));
            standbys_.back()->setUrl(page);
        }
        // The floor's view: the small page, loaded and painted once, then hidden.
        floor_view_.reset(popup_sized_view(profile_));
        QUrl floor_page = pages_.small;
        floor_page.setQuery(QStringLiteral("n=0"));
        floor_view_->setUrl(floor_page);
        if (!wait_loaded({standbys_[0].get(), standbys_[1].get(), floor_view_.get()}))
            return false;
        time_reports(floor_view_.get(), 0, false, [this] { floor_view_->show(); });
        floor_view_->hide();
        notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read_input(); });
        say("ready");
        return true;
    }

private:
    void read_input()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        input_.append(chunk, static_cast<int>(got));
        if (busy_)
            return;  // the command being answered runs an event loop; the loop below takes this line after it
        busy_ = true;
        for (qsizetype end; (end = input_.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(input_.left(end)).trimmed();
            input_.remove(0, end + 1);
            answer(line.split(' ', Qt::SkipEmptyParts));
        }
        busy_ = false;
    }

    void answer(const QStringList& words)
    {
        const QString command = words.value(0);
        const bool small = words.value(1) == "small";
        const QUrl& page = small ? pages_.small : pages_.popup;
        const int n = words.value(2).toInt();
        if (command == "navigate" && words.size() == 3) {
            pause(300);  // lets the previous load settle, as the bench does before each of our calls
            QWebEngineView* standby = standbys_[small ? 0 : 1].get();
            const Timing timing = time_load(standby, page, n);
            standby->hide();
            say(QStringLiteral("navigate %1 %2 %3 %4").arg(words[1]).arg(n).arg(timing.shown).arg(timing.painted));
        } else if (command == "new_view" && words.size() == 3) {
            pause(300);
            std::unique_ptr<QWebEngineView> view(popup_sized_view(profile_));
            const Timing timing = time_load(view.get(), page, n);
            view->close();
            say(QStringLiteral("new_view %1 %2 %3 %4").arg(words[1]).arg(n).arg(timing.shown).arg(timing.painted));
        } else if (command == "floor" && words.size() == 2) {
            pause(300);
            const int k = words[1].toInt();
            QWebEngineView* view = floor_view_.get();
            const Timing timing = time_reports(view, k, false, [&] {
                view->show();
                view->page()->runJavaScript(QStringLiteral("rename(%1)").arg(k));
            });
            view->hide();
            say(QStringLiteral("floor %1 %2").arg(k).arg(timing.painted));
        } else if (command == "hold" && words.size() == 2) {
            hold(words[1].toInt());
        } else if (command == "quit") {
            QApplication::quit();
        } else {
            say("unknown command: " + words.join(' '));
        }
    }

    // Brings the shown views on the popup page to exactly `count`, like as many popups standing.
    void hold(int count)
    {
        held_.resize(std::min<std::size_t>(held_.size(), static_cast<std::size_t>(std::max(count, 0))));
        std::vector<QWebEngineView*> added;
        while (held_.size() < static_cast<std::size_t>(count)) {
            held_.emplace_back(popup_sized_view(profile_));
            held_.back()->setUrl(pages_.popup);
            held_.back()->show();
            added.push_back(held_.back().get());
        }
        if (!added.empty())
            wait_loaded(added);
        say(QStringLiteral("holding %1").arg(held_.size()));
    }

    QWebEngineProfile* profile_;
    Pages pages_;
    std::vector<std::unique_ptr<QWebEngineView>> standbys_;
    std::unique_ptr<QWebEngineView> floor_view_;
    std::vector<std::unique_ptr<QWebEngineView>> held_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray input_;
    bool busy_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    auto* profile = new QWebEngineProfile(&app);
    // The popup page's copy loads its sheets and module scripts from the pages folder and its report from
    // another: without this (on by default) each load is refused and the popup page never reports.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    QTemporaryDir pages;

    std::unique_ptr<Server> server;
    std::vector<std::unique_ptr<QWebEngineView>> views;
    if (mode == "serve" && args.size() == 3) {
        server = std::make_unique<Server>(profile, Pages{write_small_page(pages), write_popup_page(pages, args[2])});
        if (!server->start())
            return 1;
    } else if (mode == "hold" && args.size() == 3) {
        const QDir folder(args[2]);
        for (const char* name : {"warmup.html", "popup.html"}) {
            views.emplace_back(popup_sized_view(profile));
            views.back()->setUrl(QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(name))));
        }
        wait_loaded({views[0].get(), views[1].get()});
        say("holding");
    } else if (mode == "startup") {
        views.emplace_back(popup_sized_view(profile));
        views.back()->setUrl(write_small_page(pages));
        views.back()->show();
    } else {
        std::fprintf(stderr, "usage: quendal-bench-bare serve <pages folder> | hold <pages folder> | startup\n");
        return 2;
    }
    const int code = app.exec();
    views.clear();
    server.reset();
    return code;
}
