#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QTemporaryDir>

#include "bench/child_process.h"

namespace quendal::bench {

// The two pages the bare reference loads: a small local file, and our popup page as files (its own
// style sheets and scripts, without the host's bridge).
enum class BarePage { small, popup };

// The bare QtWebEngine program, long-lived, answering one command at a time, so that its figures can
// be taken between the real program's calls. Its timings run from just before the load is asked for to
// the page's deferred script reading Date.now().
class BareReference {
public:
    BareReference();
    ~BareReference();
    BareReference(const BareReference&) = delete;
    BareReference& operator=(const BareReference&) = delete;

    // Starts the program and waits until its standby views have loaded their pages.
    bool start();
    int pid() const { return child_->pid(); }

    // An existing hidden view navigated to the page numbered `n` and shown, then hidden again.
    std::optional<double> navigate(BarePage page, int n);
    // A new view built, loaded with the page numbered `n` and shown, then closed.
    std::optional<double> new_view(BarePage page, int n);
    // Exactly `views` shown views on our popup page, each loaded, like as many popups standing.
    bool hold(int views);

private:
    std::optional<double> timed(const std::string& command, BarePage page, int n);

    QTemporaryDir home_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace quendal::bench
