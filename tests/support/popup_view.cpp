/*
 * Lets a test find a call's popup, read it and act on it from two sides: as an X11 window of the
 * process, and as a page over DevTools. `PopupView::open` waits for the page and then for its
 * script to hold the call, so that the view it returns can be queried at once. The element methods
 * turn a CSS selector into a script expression and hand it to `evaluate` for a single reading or
 * to `wait_for` for polling. The free functions work out where a popup should stand and match that
 * against the real windows.
 */
#include "tests/support/popup_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "calls/popup_windows.h"
#include "tests/support/program.h"

namespace quendal::test {

namespace {

constexpr int kMargin = 8;
constexpr int kTaskbar = 48;
constexpr int kGap = 4;
constexpr char kIdlePopupPage[] = "quendal://localhost/popup.html";

// The size every popup window is built with.
int popup_width()
{
    // The size comes from the function that builds the window spec, not from a constant here, so
    // the expected geometry follows a change made there.
    return static_cast<int>(popup_window_spec({}, {}, {}, false).inner_size.width);
}

int popup_height()
{
    return static_cast<int>(popup_window_spec({}, {}, {}, false).inner_size.height);
}

QString js_string(const std::string& text)
{
    // A JSON document holds an array or an object, not a bare string, so the text goes into a
    // one-element array and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b". The
    // escaping keeps quotes in a selector or a text from ending the script's string early.
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QString element(const std::string& selector)
{
    return QStringLiteral("document.querySelector(%1)").arg(js_string(selector));
}

}  // namespace

Point popup_slot(const std::string& corner, Point screen, int index)
{
    // A name that is none of the four corners sets neither flag and so means bottom-right.
    const bool left = corner == "bottom-left" || corner == "top-left";
    const bool top = corner == "top-left" || corner == "top-right";
    const int x = left ? kMargin : screen.x - popup_width() - kMargin;
    const int y = top ? kMargin : screen.y - kTaskbar - popup_height() - kMargin;
    // On a 1920 x 1080 screen the first bottom-right popup is at x = 1920 - 350 - 8 = 1562 and y =
    // 1080 - 48 - 248 - 8 = 776. The next is 248 + 4 = 252 pixels higher, at y = 524.
    return {x, y - (popup_height() + kGap) * index};
}

std::optional<X11Window> popup_x11_window_at(qint64 pid, Point where)
{
    // Position and size must be equal to the pixel, so a popup that is still being placed is
    // passed over. This looks only once; a caller expecting the popup soon has to repeat it.
    for (auto& window : x11_windows_of(pid))
        if (window.viewable && window.x == where.x && window.y == where.y && window.width == popup_width() &&
            window.height == popup_height())
            return std::move(window);
    return std::nullopt;
}

bool close_idle_standby(CallRoadProgram& road)
{
    const auto idle = wait_for_devtools_page(road.devtools_port(),
                                             [](const DevtoolsTarget& page) { return page.url == kIdlePopupPage; });
    if (!idle)
        return false;
    DevtoolsPage page;
    if (!page.connect(idle->socket))
        return false;
    // Not awaited: the answer would never come from a page that is gone.
    page.send("Runtime.evaluate", QJsonObject{{"expression", "window.quendal.window.close()"}});
    // A page counts as still open only while both its id and its address match, so another standby
    // opened at the same address does not hold up the wait.
    return wait_until(
        [&] {
            const auto pages = devtools_pages(road.devtools_port());
            // A closed popup window may be kept for the next standby, on an empty page.
            return std::none_of(pages.begin(), pages.end(),
                                [&](const DevtoolsTarget& p) { return p.id == idle->id && p.url == kIdlePopupPage; });
        },
        std::chrono::seconds(60));
}

std::unique_ptr<PopupView> PopupView::open(CallRoadProgram& road, const std::string& call_id,
                                           std::chrono::milliseconds limit)
{
    // `limit` applies to each of the two waits in turn, so giving up can take about twice that
    // long.
    const auto target = road.wait_for_popup_page(call_id, limit);
    if (!target)
        return nullptr;
    auto view = std::make_unique<PopupView>();
    if (!view->page_.connect(target->socket))
        return nullptr;
    // The page has started once its script has read the call.
    if (!view->wait_for(
            "import('/popup_store.js').then((m) => m.state.call.id != null && String(m.state.call.id) === " +
                js_string(call_id) + ")",
            limit))
        return nullptr;
    return view;
}

QJsonValue PopupView::evaluate(const QString& expression)
{
    return page_.evaluate(expression).value_or(QJsonValue(QJsonValue::Undefined));
}

bool PopupView::wait_for(const QString& expression, std::chrono::milliseconds limit)
{
    return page_.wait_for(expression, limit);
}

std::string PopupView::text_of(const QString& expression)
{
    const QJsonValue value = evaluate(expression);
    // A string is returned bare; another value is printed as JSON inside an array, so the boolean
    // true reads [true] and the string reads true.
    if (value.isString())
        return value.toString().toStdString();
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

std::string PopupView::label()
{
    return evaluate("window.quendal.window.label").toString().toStdString();
}

Point PopupView::screen_size()
{
    // When the evaluation fails the array is empty, its missing elements read as 0, and the result
    // is {0, 0}.
    const QJsonArray size = evaluate("[screen.width, screen.height]").toArray();
    return {size.at(0).toInt(), size.at(1).toInt()};
}

Point PopupView::origin()
{
    const QJsonArray at = evaluate("[window.screenX, window.screenY]").toArray();
    return {at.at(0).toInt(), at.at(1).toInt()};
}

bool PopupView::wait_at(Point where, std::chrono::milliseconds limit)
{
    // Both coordinates are compared within one expression in the page, so they belong to the same
    // moment.
    return wait_for(QStringLiteral("window.screenX === %1 && window.screenY === %2").arg(where.x).arg(where.y), limit);
}

std::string PopupView::text(const std::string& selector)
{
    // A result that is not a string, such as undefined after a failure, becomes an empty string
    // and looks the same as an element without text.
    return evaluate(element(selector) + ".textContent").toString().toStdString();
}

bool PopupView::wait_for_text(const std::string& selector, const std::string& text, std::chrono::milliseconds limit)
{
    return wait_for(element(selector) + ".textContent === " + js_string(text), limit);
}

bool PopupView::shown(const std::string& selector)
{
    // `offsetParent` is null for an element hidden by `display: none`, on itself or on an
    // ancestor. It is also null for one with `position: fixed`, so choose a selector for an
    // element that is not fixed.
    return evaluate(element(selector) + ".offsetParent !== null").toBool(false);
}

bool PopupView::wait_shown(const std::string& selector, std::chrono::milliseconds limit)
{
    return wait_for(element(selector) + ".offsetParent !== null", limit);
}

bool PopupView::save_screenshot(const std::string& name)
{
    return page_.save_screenshot(e2e_screenshot_path(name));
}

}  // namespace quendal::test
