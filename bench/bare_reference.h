#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "bench/child_process.h"

namespace quendal::bench {

// The two pages the bare reference loads: a small local file, and our popup page as files (its own
// style sheets and scripts, without the host's bridge).
enum class BarePage { small, popup };

// One timing of the bare reference, in milliseconds from just before the load was asked for: to the
// page's deferred script reading Date.now(), and to the presentation of the first frame that showed
// the caller's name. Nothing for what did not come.
struct BareTiming {
    std::optional<double> shown;
    std::optional<double> painted;
};

// The bare QtWebEngine program, long-lived, answering one command at a time, so that its figures can
// be taken between the real program's calls. Its timings run from just before the load is asked for to
// the page's deferred script reading Date.now().
class BareReference {
public:
    // With `devtools`, its pages can be read over DevTools.
    explicit BareReference(bool devtools = false);
    ~BareReference();
    BareReference(const BareReference&) = delete;
    BareReference& operator=(const BareReference&) = delete;

    // Starts the program and waits until its standby views have loaded their pages.
    bool start();
    int pid() const { return child_->pid(); }
    // The port of its DevTools endpoint, 0 without one.
    int devtools_port() const { return devtools_port_; }

    // An existing hidden view navigated to the page numbered `n` and shown, then hidden again.
    BareTiming navigate(BarePage page, int n);
    // A new view built, loaded with the page numbered `n` and shown, then closed.
    BareTiming new_view(BarePage page, int n);
    // The engine's floor: a hidden view, loaded and painted before, shown with one text changed to the
    // name numbered `n`; milliseconds from just before it is shown to that name's first frame.
    std::optional<double> floor(int n);
    // Exactly `views` shown views on our popup page, each loaded, like as many popups standing.
    bool hold(int views);

private:
    // The numbers after the repeated request in the answer to `request` (-1 becomes nothing).
    std::vector<std::optional<double>> answer_to(const std::string& request, std::size_t numbers);
    BareTiming timed(const std::string& command, BarePage page, int n);

    QTemporaryDir home_;
    int devtools_port_ = 0;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace quendal::bench
