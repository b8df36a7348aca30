#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "context/build_settings.h"
#include "platform/qt/page_serving.h"

namespace quendal::platform {

inline constexpr char kPageScheme[] = "quendal";

// Answers the webviews' requests for quendal://localhost/... from the asset source.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    PageSchemeHandler(AssetSource assets, BuildSettings settings, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AssetSource assets_;
    BuildSettings settings_;
};

}  // namespace quendal::platform
