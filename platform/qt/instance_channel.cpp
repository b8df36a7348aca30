/*
 * Lets one process per folder and name act as the holder and lets later ones talk to it over a
 * local socket. A file lock decides who holds the role; the winner clears a stale socket and
 * listens, the loser connects and hands over. On the holder's side each accepted peer gets a timer
 * and one request line, which goes to the hand-over, action or request handler. The free functions
 * at the end are the asking side on a plain blocking socket, and they share the line formats with
 * the listener.
 */
#include "platform/qt/instance_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace quendal::platform {

namespace {

constexpr QByteArrayView kHandOver = "hand-over\n";
constexpr QByteArrayView kTaken = "taken\n";
constexpr std::string_view kActionPrefix = "action ";
constexpr std::string_view kDone = "done";
constexpr std::string_view kFailedPrefix = "failed ";
// The longest answer line an asker reads.
constexpr std::size_t kMaxAnswerLine = 4096;

// The action a request line asks for, when it is one of the fixed set.
std::optional<std::string> requested_action(const QByteArray& line)
{
    const std::string text = line.toStdString();
    if (!text.starts_with(kActionPrefix) || !text.ends_with('\n'))
        return std::nullopt;
    // For "action hold\n", 12 bytes long, this takes 12 - 7 - 1 = 4 bytes from offset 7, which
    // gives "hold".
    const std::string action = text.substr(kActionPrefix.size(), text.size() - kActionPrefix.size() - 1);
    if (std::ranges::find(kInstanceActions, action) == kInstanceActions.end())
        return std::nullopt;
    return action;
}

// The answer as one line: line ends inside the text become blanks, and a text too long is cut
// between characters.
QByteArray answer_line(const ActionOutcome& outcome)
{
    if (outcome)
        return QByteArray::fromStdString(std::string(kDone) + "\n");
    std::string text = outcome.error();
    std::ranges::replace(text, '\n', ' ');
    std::ranges::replace(text, '\r', ' ');
    // Leaves room for the prefix and the line end: 4096 - 7 - 1 = 4088 bytes of text, so the whole
    // line still fits what an asker reads.
    std::size_t keep = std::min(text.size(), kMaxAnswerLine - kFailedPrefix.size() - 1);
    // A byte of the form 10xxxxxx continues a UTF-8 character. If the cut at 4088 falls on one
    // whose first byte is at 4087, keep steps back to 4087 and the split character is left out
    // whole.
    while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    text.resize(keep);
    return QByteArray::fromStdString(std::string(kFailedPrefix) + text + "\n");
}

// Only a process of the same user may hand over; the private folder already keeps others out.
bool peer_is_same_user(const QLocalSocket& socket)
{
    // The kernel recorded these credentials when the peer connected, so they do not depend on
    // anything the peer sends.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) ==
               0 &&
           credentials.uid == ::getuid();
}

}  // namespace

InstanceChannel::InstanceChannel(std::string dir, std::string name, std::chrono::milliseconds peer_limit)
    : dir_(std::move(dir)), name_(std::move(name)), peer_limit_(peer_limit)
{
    connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel()
{
    server_.close();
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

std::string InstanceChannel::socket_path() const
{
    return dir_ + "/" + name_;
}

std::optional<bool> InstanceChannel::take_lock()
{
    // The kernel drops the lock when its holder ends, however it ends; the descriptor is not handed
    // to programs this process starts.
    const std::string path = socket_path() + ".lock";
    // The file is only something to lock: nothing is written to it, and it stays on disk after the
    // holder ends.
    lock_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0)
        return std::nullopt;
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    // Read before close(), which may overwrite errno. EWOULDBLOCK means another holder; any other
    // error means the lock cannot be used here.
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(lock_fd_);
    // Keeps the destructor from closing a descriptor number that may by then belong to something
    // else.
    lock_fd_ = -1;
    if (!held_elsewhere)
        return std::nullopt;
    return false;
}

InstanceChannel::Role InstanceChannel::claim_or_hand_over(std::chrono::milliseconds limit)
{
    if (dir_.empty())
        return Role::Unavailable;
    const auto taken = take_lock();
    if (!taken)
        return Role::Unavailable;
    // Without the lock this process must not go on to the removal below, which would take the
    // socket away from a live holder.
    if (!*taken)
        return hand_over(limit);
    // A socket left by a holder that ended is in the way of listening.
    QLocalServer::removeServer(QString::fromStdString(socket_path()));
    // Has to be set before listen(), which creates the socket file with these access rights.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(QString::fromStdString(socket_path())) ? Role::Primary : Role::Unavailable;
}

InstanceChannel::Role InstanceChannel::hand_over(std::chrono::milliseconds limit)
{
    // One deadline covers connecting, writing and reading, so the stages share the limit instead
    // of each getting it in full.
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    // The holder may have taken the lock a moment ago and not be listening yet.
    while (true) {
        socket.connectToServer(QString::fromStdString(socket_path()));
        // QLocalSocket takes -1 as "wait without end", so the time left is kept from going below
        // 0.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return Role::Unanswered;
        // A connection to a socket nobody listens on fails at once; the pause keeps the retries
        // from spinning.
        QThread::msleep(50);
    }
    socket.write(kHandOver.data(), kHandOver.size());
    if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
        return Role::Unanswered;
    QByteArray answer;
    // The answer may arrive in pieces. A holder that closes the connection before the line end
    // also ends the wait, as Unanswered.
    while (!answer.contains('\n')) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return Role::Unanswered;
        answer += socket.readAll();
    }
    // The whole text has to match, so extra bytes after "taken\n" count as no answer.
    return answer == kTaken ? Role::HandedOver : Role::Unanswered;
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Peers that connect and stay silent must not pile up: each has a time limit, and only a few
        // are served at once (the new one counts itself).
        const auto peers = server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
        // Accepted sockets are children of the server, so the child count is the number of peers:
        // the eighth is served, the ninth dropped. A dropped socket still counts until the event
        // loop deletes it.
        if (!peer_is_same_user(*socket) || peers > kMaxPeers) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // As a child of the socket the timer goes away with it, so it cannot fire for a peer that
        // is already deleted.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(peer_limit_);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, limit] { serve_request(socket, limit); });
    }
}

void InstanceChannel::serve_request(QLocalSocket* socket, QTimer* limit)
{
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    // An incomplete line stays in the socket's buffer and the next readyRead comes back here,
    // until more than 1024 bytes have gathered without a line end.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            drop();
        return;
    }
    // One request per peer: what it sends after it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // A line cut off by this bound lacks its line end, and the checks below then drop the peer.
    const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
    if (line == kHandOver) {
        // Hand-overs that come before a handler is set are only counted; on_hand_over() makes up
        // for them. Either way the peer is told "taken".
        if (handler_)
            handler_();
        else
            ++waiting_;
        socket->write(kTaken.data(), kTaken.size());
        // Closes only after the pending bytes are written, unlike abort(), which would discard the
        // answer.
        socket->disconnectFromServer();
        return;
    }
    // The socket may be deleted while the answer is being worked out, by its timer or because the
    // peer left; this pointer then turns null.
    QPointer<QLocalSocket> peer(socket);
    if (line.startsWith(QByteArrayView(kActionPrefix.data(), kActionPrefix.size()))) {
        const auto action = requested_action(line);
        if (!action || !action_handler_) {
            drop();
            return;
        }
        // The action may wait on the network: the peer gets the action's time, not a silent peer's.
        limit->start(kAnswerLimit);
        action_handler_(*action, [peer](const ActionOutcome& outcome) {
            // The first answer starts the disconnect and so ends ConnectedState, which makes a
            // second call do nothing.
            if (!peer || peer->state() != QLocalSocket::ConnectedState)
                return;
            peer->write(answer_line(outcome));
            peer->disconnectFromServer();
        });
        return;
    }
    if (!request_handler_ || !line.endsWith('\n')) {
        drop();
        return;
    }
    // Carrying a request out may take the telephony platform's time: the peer's limit grows to it.
    limit->start(kAnswerLimit);
    // Copies of the callback share this flag, so whichever copy answers first silences the others.
    auto answered = std::make_shared<bool>(false);
    request_handler_(line.chopped(1).toStdString(), [peer, answered](const std::string& answer) {
        if (*answered || !peer)
            return;
        *answered = true;
        QByteArray text = QByteArray::fromStdString(answer);
        // A line end inside the answer would make the asker stop reading there.
        text.replace('\n', ' ');
        peer->write(text + '\n');
        peer->disconnectFromServer();
    });
}

void InstanceChannel::on_request(std::function<void(const std::string& request, Answer answer)> handler)
{
    request_handler_ = std::move(handler);
}

void InstanceChannel::on_hand_over(std::function<void()> handler)
{
    handler_ = std::move(handler);
    // Calls the handler once for each counted hand-over, before on_hand_over() returns, so the
    // handler must be ready to run when it is passed in.
    for (; waiting_ > 0; --waiting_)
        handler_();
}

void InstanceChannel::on_action(std::function<void(const std::string& action, ActionDone done)> handler)
{
    action_handler_ = std::move(handler);
}

}  // namespace quendal::platform

namespace quendal::platform {

namespace {

// One exchange of lines with the listener at `dir`/`name`, on a plain socket.
InstanceAnswer exchange_line(const std::string& dir, const std::string& name, std::string_view request,
                             std::chrono::milliseconds limit, std::size_t max_answer)
{
    // Starts as NoInstance, so each return before the connection stands reports that nobody was
    // reached.
    InstanceAnswer out;
    if (dir.empty())
        return out;
    const std::string path = dir + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero has to fit too: with the 108 bytes Linux gives sun_path, a path of 107
    // bytes passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path)
        return out;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return out;
    // Splits the limit for timeval: 2500 ms becomes 2 s and 500 * 1000 = 500000 microseconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timeval wait{.tv_sec = static_cast<time_t>(seconds.count()),
                       .tv_usec = static_cast<suseconds_t>((limit - seconds).count() * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return out;
    }
    // From here on a listener exists, so a failed send, a timeout or a closed connection means
    // Unanswered rather than NoInstance.
    out.kind = InstanceAnswer::Kind::Unanswered;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string answer;
        char buffer[256];
        while (!answer.contains('\n') && answer.size() < max_answer) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        // Text without a line end is not an answer, even if some bytes came; bytes after the first
        // line end are ignored.
        if (const auto end = answer.find('\n'); end != std::string::npos) {
            out.kind = InstanceAnswer::Kind::Answered;
            out.line = answer.substr(0, end);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

bool tell_running_instance(const std::string& dir, const std::string& name, std::chrono::milliseconds limit)
{
    const InstanceAnswer answer =
        exchange_line(dir, name, std::string_view(kHandOver.data(), kHandOver.size()), limit, 64);
    return answer.kind == InstanceAnswer::Kind::Answered &&
           answer.line + "\n" == std::string_view(kTaken.data(), kTaken.size());
}

InstanceAnswer ask_running_instance(const std::string& dir, const std::string& name, const std::string& request,
                                    std::chrono::milliseconds limit)
{
    return exchange_line(dir, name, request + "\n", limit, kMaxAnswerLine);
}

std::expected<ActionOutcome, AskFailure> ask_instance_action(const std::string& dir, const std::string& name,
                                                             std::string_view action, std::chrono::milliseconds limit)
{
    const InstanceAnswer answer =
        ask_running_instance(dir, name, std::string(kActionPrefix) + std::string(action), limit);
    if (answer.kind == InstanceAnswer::Kind::NoInstance)
        return std::unexpected(AskFailure::NoInstance);
    if (answer.kind == InstanceAnswer::Kind::Answered && answer.line == kDone)
        return ActionOutcome();
    // The asking worked but the action did not, so the error sits in the inner outcome: "failed no
    // call" gives the text "no call".
    if (answer.kind == InstanceAnswer::Kind::Answered && answer.line.starts_with(kFailedPrefix))
        return ActionOutcome(std::unexpected(answer.line.substr(kFailedPrefix.size())));
    // Also covers a connection dropped by the listener, as for an action it refuses, and an answer
    // line of neither known form.
    return std::unexpected(AskFailure::NoAnswer);
}

}  // namespace quendal::platform
