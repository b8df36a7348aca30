#include "platform/qt/page_scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/qt/qt_shell.h"

namespace quendal::platform {

void register_page_scheme()
{
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void prepare_webview_switches()
{
    // The webview takes its switches from this variable when it is set, and from the program's
    // arguments only when it is not; the variable works either way.
    constexpr char kVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    constexpr char kSameSiteProcess[] = "--process-per-site";
    QByteArray flags = qgetenv(kVariable);
    if (flags.split(' ').contains(kSameSiteProcess))
        return;
    qputenv(kVariable, flags.isEmpty() ? QByteArray(kSameSiteProcess) : flags + ' ' + kSameSiteProcess);
}

PageSchemeHandler::PageSchemeHandler(AssetSource assets, BuildSettings settings, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(std::move(assets)), settings_(std::move(settings))
{}

namespace {

void reply(QWebEngineUrlRequestJob* job, const std::string& content_type, const std::string& body)
{
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(body));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(content_type), buffer);
}

}  // namespace

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    const QString initiator = job->initiator().isEmpty() ? QString() : job->initiator().toString();
    if (!may_serve_to(initiator.toStdString())) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (url.host() != QLatin1String("localhost") || url.port() != -1 || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    auto it = prepared_.find(path);
    if (it == prepared_.end()) {
        auto prepared = prepare_page_response(assets_, settings_, path);
        if (!prepared) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        it = prepared_.emplace(path, std::move(*prepared)).first;
    }
    reply(job, it->second.content_type,
          it->second.parts.size() > 1 ? it->second.body_with(make_style_nonce()) : it->second.parts.front());
}

}  // namespace quendal::platform
