#pragma once

#include <coroutine>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "core/session.h"

namespace quendal {
namespace platform {
class Vault;
}

// Lets one load of the stored session run at a time. A caller that asks while a load runs does not
// start another (a page could otherwise drive the program into the vault again and again): it waits
// for the running one and takes its result. Used on the main thread only.
class SessionLoadGate {
public:
    QCoro::Task<std::optional<Session>> load(std::string data_dir, platform::Vault& vault);

    bool running() const { return running_; }

private:
    struct Waiting;

    bool running_ = false;
    std::optional<Session> last_;
    std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace quendal
