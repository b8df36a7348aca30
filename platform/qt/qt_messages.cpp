/*
 * Takes over Qt's message output for the whole process. route_qt_messages stores the log function
 * and the verbose flag in one shared route and installs the handler, which then reads that route
 * for each message, without a lock.
 */
#include "platform/qt/qt_messages.h"

#include <cstdio>
#include <utility>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

namespace quendal::platform {

namespace {

struct Route {
    std::function<void(const std::string&)> log_line;
    bool verbose = false;
};

// The route of this process, set once at start-up before any other thread runs.
Route& route()
{
    static Route r;
    return r;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt may pass a null category, from which a std::string must not be built.
    const std::string category = context.category ? context.category : "default";
    const std::string text = message.toStdString();
    const bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (route().log_line)
        route().log_line("qt: [" + category + "] " + text);
    if (!route().verbose && qt_message_for_terminal(category, serious)) {
        const std::string line = "quendal: " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        // Qt ends the program once the handler returns from a fatal message, so the text has to be
        // out by then.
        std::fflush(stderr);
    }
}

}  // namespace

bool qt_message_for_terminal(const std::string& category, bool warning_or_worse)
{
    if (!warning_or_worse)
        return false;
    return category != "js" && !category.starts_with("qt.webenginecontext");
}

void route_qt_messages(std::function<void(const std::string&)> log_line, bool verbose)
{
    // The route is filled before the handler is installed, so the first message already finds its
    // log function.
    route() = Route{.log_line = std::move(log_line), .verbose = verbose};
    qInstallMessageHandler(handle);
}

}  // namespace quendal::platform
