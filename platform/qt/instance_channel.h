#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QLocalServer>
#include <QObject>

namespace quendal::platform {

// The meeting point of this user's instances: the first process takes a lock in a private folder
// and listens on a local socket beside it; a later process finds the lock taken, connects and hands
// over, and the holder is told on its main thread.
class InstanceChannel final : public QObject {
public:
    enum class Role {
        // This process holds the lock and listens.
        Primary,
        // The running instance took over; this process may end.
        HandedOver,
        // Another process holds the lock but did not answer within the limit (it hangs).
        Unanswered,
        // No private folder, or the lock or socket could not be set up.
        Unavailable,
    };

    // A connected peer that has not asked for the hand-over within this time is dropped.
    static constexpr std::chrono::milliseconds kPeerLimit{5000};
    // At most this many peers are served at once; any further connection is dropped at once.
    static constexpr int kMaxPeers = 8;

    // `dir` must be a folder only this user may enter; the socket is `dir`/`name`, the lock beside it.
    InstanceChannel(std::string dir, std::string name, std::chrono::milliseconds peer_limit = kPeerLimit);
    ~InstanceChannel() override;

    // Blocks for at most `limit` while another holder is asked to take over.
    Role claim_or_hand_over(std::chrono::milliseconds limit);

    // Called for every hand-over from now on, and at once for those that came before it was set.
    void on_hand_over(std::function<void()> handler);

    // A request line longer than this (its line end included) is dropped with its peer.
    static constexpr qint64 kMaxRequestBytes = 1024;
    // How long a peer whose request is being carried out may wait for the answer.
    static constexpr std::chrono::milliseconds kAnswerLimit{60000};
    // Answers a request with one line of text (no line end); called at most once.
    using Answer = std::function<void(const std::string& line)>;
    // Called with every request line other than the plain hand-over (without its line end); a peer
    // that sends one while no handler is set is dropped.
    void on_request(std::function<void(const std::string& request, Answer answer)> handler);

    std::string socket_path() const;

private:
    // Taken, held by another process, or nothing when the lock file cannot be used.
    std::optional<bool> take_lock();
    Role hand_over(std::chrono::milliseconds limit);
    void accept();
    void take_request(class QLocalSocket* socket, const QByteArray& line);

    std::string dir_;
    std::string name_;
    std::chrono::milliseconds peer_limit_;
    int lock_fd_ = -1;
    QLocalServer server_;
    std::function<void()> handler_;
    std::function<void(const std::string&, Answer)> request_handler_;
    int waiting_ = 0;
};

// Tells the instance listening at `dir`/`name` that the program was launched again, without the
// application object a channel needs (the heartbeat check ends a later launch before one exists).
// True once the instance has taken the hand-over within `limit`.
bool tell_running_instance(const std::string& dir, const std::string& name, std::chrono::milliseconds limit);

// What asking the running instance came to.
struct InstanceAnswer {
    enum class Kind {
        // Nobody listens at `dir`/`name`: no instance runs (or it has not set up its channel yet).
        NoInstance,
        // A listener took the request but gave no answer line within the limit, or dropped it.
        Unanswered,
        Answered,
    };
    Kind kind = Kind::NoInstance;
    std::string line;  // the answer, without its line end
};

// Sends one request line (`request` holds no line end) to the instance listening at `dir`/`name`
// and waits at most `limit` for its one answer line; like `tell_running_instance`, it needs no
// application object.
InstanceAnswer ask_running_instance(const std::string& dir, const std::string& name, const std::string& request,
                                    std::chrono::milliseconds limit);

}  // namespace quendal::platform
