/*
 * Serves one fixed page over TLS with the certificate and key of a test authority. The constructor
 * loads both and connects the server's signal; if either cannot be loaded, loaded_ stays false and
 * listen() refuses. Each socket then has its request path recorded, gets one answer and is closed,
 * all from signals, so the thread's event loop must run.
 */
#include "tests/support/tls_page_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include "tests/support/test_authority.h"

namespace quendal::test {

namespace {

QByteArray file_bytes(const std::string& path)
{
    // An unreadable file gives empty bytes, which the constructor then meets as an empty chain or
    // a null key.
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray answer(int status, const QByteArray& reason, const QByteArray& type, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TlsPageServer::TlsPageServer(const TestAuthority& authority, QByteArray page, QObject* parent)
    : QObject(parent), page_(std::move(page))
{
    const auto chain = QSslCertificate::fromData(file_bytes(authority.certificate_file()), QSsl::Pem);
    const QSslKey key(file_bytes(authority.key_file()), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(chain.first());
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    loaded_ = true;
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (server_.hasPendingConnections())
            if (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection()))
                serve(socket);
    });
}

bool TlsPageServer::listen()
{
    return loaded_ && server_.listen(QHostAddress::LocalHost, 0);
}

void TlsPageServer::serve(QSslSocket* socket)
{
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    auto read = [this, socket] {
        // Goes on only once the blank line that ends the headers is there; peek() leaves the bytes
        // in place, so the next readyRead looks at the whole request again.
        if (!socket->canReadLine() || !socket->peek(64 * 1024).contains("\r\n\r\n"))
            return;
        // "GET /a HTTP/1.1" splits into three parts, of which the second, "/a", is the path.
        const QList<QByteArray> request_line = socket->readLine().trimmed().split(' ');
        socket->readAll();
        const QByteArray path = request_line.size() > 1 ? request_line[1] : QByteArray("/");
        paths_.push_back(path);
        if (path == "/favicon.ico")
            socket->write(answer(404, "Not Found", "text/plain", "no icon"));
        else
            socket->write(answer(200, "OK", "text/html; charset=utf-8", page_));
        socket->disconnectFromHost();
    };
    connect(socket, &QSslSocket::readyRead, socket, read);
    // The request may have arrived before readyRead was connected, and then no further signal
    // would announce it.
    read();
}

}  // namespace quendal::test
