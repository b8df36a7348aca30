#include "bench/caller_paint.h"

#include <string>

namespace quendal::bench {

namespace {

using namespace std::chrono_literals;

// Element timing reports each new text of the marked element at the presentation of the frame that
// first painted it: the moment the caller's name reached the screen, where a paint entry would only
// say that some content did, and a requestAnimationFrame only when the page's side made the frame. The
// page may paint its placeholder before its script ran; the script draws the name in the task that
// writes its stamp, so the first paint after the stamp (%1) is the name's.
constexpr const char* kPaintedAt = R"(new Promise((resolve) => {
  new PerformanceObserver((list, observer) => {
    const entry = list.getEntries().find(
      (e) => e.identifier === 'caller-name' && performance.timeOrigin + e.renderTime >= %1);
    if (!entry) return;
    observer.disconnect();
    resolve(performance.timeOrigin + entry.renderTime);
  }).observe({ type: 'element', buffered: true });
  setTimeout(() => resolve(0), 2000);
}))";

}  // namespace

std::optional<test::DevtoolsTarget> call_page(int port, std::int64_t call_id)
{
    // The call's record rides in the page's address, as JSON.
    const std::string marker = "%22id%22%3A" + std::to_string(call_id);
    return test::wait_for_devtools_page(
        port, [&](const test::DevtoolsTarget& t) { return t.url.find(marker) != std::string::npos; }, 10s);
}

std::optional<double> caller_painted_at(int port, std::int64_t call_id, std::int64_t shown)
{
    const auto target = call_page(port, call_id);
    test::DevtoolsPage page;
    if (!target || !page.connect(target->socket))
        return std::nullopt;
    const auto value = page.evaluate(QString::fromLatin1(kPaintedAt).arg(shown));
    if (!value || value->toDouble() <= 0)
        return std::nullopt;
    return value->toDouble();
}

}  // namespace quendal::bench
