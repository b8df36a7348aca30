#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QLocalServer>
#include <QObject>

class QLocalSocket;
class QTimer;

namespace quendal::platform {

// The actions a later launch may ask of the running instance ("quendal --answer", ...): this fixed
// set crosses the channel and nothing else; any other word is refused.
inline constexpr std::array<std::string_view, 6> kInstanceActions{"answer", "decline", "hang-up",
                                                                  "hold",   "resume",  "lookup"};

// The running instance's answer to an action: nothing when it was done, else the text saying why not.
using ActionOutcome = std::expected<void, std::string>;
// Answers one asked action, once; an answer after the asker went away is dropped.
using ActionDone = std::function<void(const ActionOutcome&)>;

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
    // How long a peer whose request or action is being carried out may wait for the answer (XSI
    // requests have limits of their own well inside it).
    static constexpr std::chrono::milliseconds kAnswerLimit{90000};
    // Answers a request with one line of text (no line end); called at most once.
    using Answer = std::function<void(const std::string& line)>;
    // Called with every request line other than the plain hand-over and the actions (without its line
    // end); a peer that sends one while no handler is set is dropped.
    void on_request(std::function<void(const std::string& request, Answer answer)> handler);

    // Called on the main thread for each action of `kInstanceActions` a later launch asks for. Until
    // it is set, an asked action is turned away like an unknown word.
    void on_action(std::function<void(const std::string& action, ActionDone done)> handler);

    std::string socket_path() const;

private:
    // Taken, held by another process, or nothing when the lock file cannot be used.
    std::optional<bool> take_lock();
    Role hand_over(std::chrono::milliseconds limit);
    void accept();
    // Reads the one request of a peer: a hand-over, an action or a request; anything else drops the peer.
    void serve_request(QLocalSocket* socket, QTimer* limit);

    std::string dir_;
    std::string name_;
    std::chrono::milliseconds peer_limit_;
    int lock_fd_ = -1;
    QLocalServer server_;
    std::function<void()> handler_;
    std::function<void(const std::string&, Answer)> request_handler_;
    std::function<void(const std::string&, ActionDone)> action_handler_;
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

// Why an action could not be asked of the running instance.
enum class AskFailure {
    NoInstance,  // nothing listens: no instance of this user runs
    NoAnswer,    // it took the request but gave no answer within the limit
};

// Asks the instance listening at `dir`/`name` to carry out `action` (one of `kInstanceActions`) and
// waits up to `limit` for its answer. Needs no application object.
std::expected<ActionOutcome, AskFailure> ask_instance_action(const std::string& dir, const std::string& name,
                                                             std::string_view action, std::chrono::milliseconds limit);

}  // namespace quendal::platform
