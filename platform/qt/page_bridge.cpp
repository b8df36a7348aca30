#include "platform/qt/page_bridge.h"
#include "platform/outside_json.h"

#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace quendal::platform {

namespace {

constexpr char kBridgeObjectName[] = "quendal_bridge";

}  // namespace

PageBridge::PageBridge(CallHandler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void PageBridge::call(const QString& id, const QString& operation, const QString& args_json)
{
    QPointer<PageBridge> self(this);
    auto reply = [self, id, document = document_](IpcResult result) {
        if (!self)
            return;
        // The answer may come from a task; the signal is always sent from the bridge's own thread.
        QMetaObject::invokeMethod(self.data(), [self, id, document, result = std::move(result)] {
            if (!self || self->document_ != document)
                return;
            if (result)
                emit self->replied(
                    id, true,
                    QString::fromStdString(
                        result->is_null() ? "null"
                                          : result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
            else
                emit self->replied(id, false, QString::fromStdString(result.error()));
        });
    };
    // A page may send anything: an oversized or deeply nested argument is refused before it is built.
    if (static_cast<std::size_t>(args_json.size()) > kMaxOutsideJsonBytes) {
        reply(std::unexpected("invalid arguments: larger than " + std::to_string(kMaxOutsideJsonBytes) + " bytes"));
        return;
    }
    const std::string text = args_json.toStdString();
    if (!within_json_depth(text)) {
        reply(std::unexpected("invalid arguments: nested more than " + std::to_string(kMaxJsonDepth) + " levels deep"));
        return;
    }
    nlohmann::json args = parse_outside_json(text);
    if (args.is_discarded() || !args.is_object()) {
        reply(std::unexpected(std::string("invalid arguments: expected a JSON object")));
        return;
    }
    handler_(operation.toStdString(), std::move(args), std::move(reply));
}

void PageBridge::deliver(const std::string& event, const nlohmann::json& payload)
{
    if (listened_.contains(event))
        emit eventEmitted(
            QString::fromStdString(event),
            QString::fromStdString(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void PageBridge::add_listener(const std::string& event)
{
    listened_.insert(event);
}

void PageBridge::remove_listener(const std::string& event)
{
    listened_.erase(event);
}

void PageBridge::start_document()
{
    listened_.clear();
    ++document_;
}

void PageBridge::attach_to(QWebEnginePage* page, const std::string& label)
{
    if (!page->webChannel()) {
        auto* channel = new QWebChannel(page);
        channel->registerObject(kBridgeObjectName, this);
        page->setWebChannel(channel, QWebEngineScript::MainWorld);
    }

    // Only the top document gets the interface: a frame inside one of our pages has no business with
    // the host. A window given a new label gets the script of its new label.
    const QString name = QStringLiteral("quendal-bridge");
    for (const QWebEngineScript& old : page->scripts().find(name))
        page->scripts().remove(old);
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(page_bridge_script(label));
    page->scripts().insert(script);
}

}  // namespace quendal::platform
