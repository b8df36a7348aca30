#include "platform/qt/page_scheme_handler.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/qt/qt_shell.h"

namespace quendal::platform {

void register_page_scheme()
{
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No LocalAccessAllowed: every page comes from the asset table, and none may read local files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void prepare_webview_switches()
{
    // The webview takes its switches from this variable when it is set, and from the program's
    // arguments only when it is not; the variable works either way.
    constexpr char kVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    // All of our own pages share one renderer process. The audio process that the first ringtone
    // starts ends once it has had nothing to play for 30 s, instead of staying for the life of the
    // program; the next ringtone starts it again.
    constexpr std::array<std::string_view, 2> kSwitches{"--process-per-site", "--audio-service-quit-timeout-ms=30000"};
    const auto name_of = [](std::string_view option) { return option.substr(0, option.find('=')); };
    QByteArray flags = qgetenv(kVariable);
    for (std::string_view option : kSwitches) {
        // A switch given already, with whatever value, is left as it was given.
        const auto given = flags.split(' ');
        if (std::ranges::any_of(given,
                                [&](const QByteArray& flag) { return name_of(flag.toStdString()) == name_of(option); }))
            continue;
        const QByteArray added(option.data(), static_cast<qsizetype>(option.size()));
        flags = flags.isEmpty() ? added : flags + ' ' + added;
    }
    qputenv(kVariable, flags);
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
