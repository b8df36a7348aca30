#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QSslServer>

namespace quendal::test {

class TestAuthority;

// An HTTPS server on the loopback interface that answers every GET with one HTML page (and 404 for
// the browser's icon request), using the server certificate of a test authority. It records the
// paths it was asked for.
class TlsPageServer : public QObject {
public:
    TlsPageServer(const TestAuthority& authority, QByteArray page, QObject* parent = nullptr);

    // Listens on 127.0.0.1 on a free port; false when the certificate could not be loaded or no port.
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    const std::vector<QByteArray>& paths() const { return paths_; }

private:
    void serve(QSslSocket* socket);

    QSslServer server_;
    QByteArray page_;
    bool loaded_ = false;
    std::vector<QByteArray> paths_;
};

}  // namespace quendal::test
