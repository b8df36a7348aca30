#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include "platform/ipc.h"

class QWebEnginePage;

namespace quendal::platform {

// The event the shell sends to a window's pages when the window has moved; its payload is the new
// outer position in physical pixels.
inline constexpr char kWindowMovedEvent[] = "quendal://window-moved";

// The host end of `window.quendal` in one window: the page's bridge script calls `call`, and the
// answers and the events the page listens to go back through the two signals. Which operation is
// allowed, and what it does, is the shell's business (`CallHandler`).
class PageBridge final : public QObject {
    Q_OBJECT
public:
    using CallHandler = std::function<void(const std::string& operation, nlohmann::json args, IpcReply reply)>;

    PageBridge(CallHandler handler, QObject* parent);

    // Called by the page script: `args_json` holds a JSON object; the answer comes as `replied(id, ...)`.
    Q_INVOKABLE void call(const QString& id, const QString& operation, const QString& args_json);

    // Sends an event to the page when it listens to that name.
    void deliver(const std::string& event, const nlohmann::json& payload);
    void add_listener(const std::string& event);
    void remove_listener(const std::string& event);
    bool listens(const std::string& event) const { return listened_.contains(event); }
    // A new document starts with no listener, and answers to the calls of the document before it are
    // dropped.
    void start_document();

    // Adds the channel, the page script and this bridge to `page`, for a window labelled `label`.
    void attach_to(QWebEnginePage* page, const std::string& label);

signals:
    void replied(const QString& id, bool ok, const QString& value_json);
    void eventEmitted(const QString& event, const QString& payload_json);

private:
    CallHandler handler_;
    std::set<std::string> listened_;
    std::uint64_t document_ = 0;
};

// The script every page of a window gets before its own scripts run: the `window.quendal` interface for
// the window labelled `label`, which speaks the web channel's protocol itself (src/host/page_bridge.js).
QString page_bridge_script(const std::string& label);

}  // namespace quendal::platform
