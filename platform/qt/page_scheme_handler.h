#pragma once

#include <map>
#include <string>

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
    // Each file is read, unpacked and filled in once; a request only adds its nonce.
    std::map<std::string, PreparedResponse> prepared_;
};

}  // namespace quendal::platform
