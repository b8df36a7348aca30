// The shell's side of `window.quendal`: every call a page makes, checked and carried out.
#include <cmath>

#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "context/application_context.h"
#include "platform/qt/page_bridge.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/web_window.h"

namespace quendal::platform {

namespace {

// A page's call enters at handle_page_call, which finds the window by label and takes the page's
// present address. `invoke` carries a program command and goes to the registered IPC handler;
// other operations go to run_builtin, which uses the shell's own window methods. On both roads the
// capabilities are asked first, with the label, the address and the command or operation name.
// Arguments are checked for presence and type before a built-in acts on them, and failures go back
// to the page through the reply.
constexpr char kInvoke[] = "invoke";

std::string origin_of(const QUrl& url)
{
    if (url.host().isEmpty())
        return "null";
    std::string origin = url.scheme().toStdString() + "://" + url.host().toStdString();
    if (url.port() != -1)
        origin += ":" + std::to_string(url.port());
    return origin;
}

// Gives nullopt for a missing key, a value that is no number, and infinity or NaN, which would
// slip through a `<= 0` test. When `args` is not a JSON object, find returns end(), so that case
// also ends as a missing key and does not throw.
std::optional<double> number_arg(const nlohmann::json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::unexpected<std::string> invalid_args(const std::string& operation)
{
    return std::unexpected("invalid arguments for " + operation);
}

// The form of a monitor that pages receive. Position and size are in physical pixels, as
// to_monitor worked them out; whether it is the primary one is not passed on.
nlohmann::json monitor_json(const Monitor& m)
{
    return {{"name", m.name},
            {"position", {{"x", m.position.x}, {"y", m.position.y}}},
            {"size", {{"width", m.size.width}, {"height", m.size.height}}},
            {"scaleFactor", m.scale_factor}};
}

}  // namespace

// The flag is changed on the native window alone: `QWidget::setWindowFlags` would build the window
// anew (hidden, at a new place). Accepting the focus also takes it, since the user has just pressed
// into the page to type.
ShellResult QtShell::set_focusable(WebWindow& w, bool focusable)
{
    // A widget has no QWindow until its native window is created, so this can be null for a window
    // not yet shown.
    QWindow* handle = w.windowHandle();
    if (!handle)
        return std::unexpected(std::string("window focus not available"));
    // The Qt flag says the opposite of the argument, hence the negation.
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, !focusable);
    if (focusable) {
        w.raise();
        w.activateWindow();
        w.setFocus(Qt::OtherFocusReason);
    }
    return {};
}

void QtShell::handle_page_call(const std::string& label, const std::string& operation, nlohmann::json args,
                               IpcReply reply)
{
    // The window may have closed while the call was under way, so a missing one is answered with
    // an error.
    WebWindow* w = window(label);
    if (!w) {
        reply(std::unexpected("window not found: " + label));
        return;
    }
    // The page's address now, not when it was loaded: a window that went elsewhere keeps no grant.
    const QUrl page_url = w->shell_page()->url();
    const std::string address = page_url.toString(QUrl::FullyEncoded).toStdString();

    if (operation == kInvoke) {
        const auto command = args.find("command");
        if (command == args.end() || !command->is_string()) {
            reply(invalid_args(operation));
            return;
        }
        const std::string name = command->get<std::string>();
        // The grant is for the single command, not for `invoke` as a whole, so the name has to be
        // read before this check.
        if (!capabilities_.allows_command(label, address, name)) {
            reply(std::unexpected("Command " + name + " not allowed on window " + label));
            return;
        }
        // The arguments are moved, never copied: the check above has already let the page through.
        nlohmann::json command_args = nlohmann::json::object();
        // Missing or null arguments reach the handler as an empty object; any other JSON value is
        // passed on as the page gave it.
        if (const auto given = args.find("args"); given != args.end() && !given->is_null())
            command_args = std::move(*given);
        if (!ipc_handler_) {
            reply(std::unexpected("Command " + name + " not found"));
            return;
        }
        // The reply now belongs to the handler, which may answer after this call has returned. It
        // must not be used here again.
        ipc_handler_(IpcRequest{.command = name,
                                .args = std::move(command_args),
                                .window_label = label,
                                .page_origin = origin_of(page_url)},
                     std::move(reply));
        return;
    }

    if (!capabilities_.allows_builtin(label, address, operation)) {
        reply(std::unexpected(operation + " not allowed on window " + label));
        return;
    }
    run_builtin(*w, operation, args, std::move(reply));
}

// Expects that allows_builtin has already let the operation through; only the arguments are
// checked here. Each branch must answer exactly once, which is why the early exits return straight
// after their reply.
void QtShell::run_builtin(WebWindow& w, const std::string& operation, const nlohmann::json& args, IpcReply reply)
{
    namespace op = builtin_op;
    const std::string& label = w.label();
    // Turns a shell method's outcome into the answer: JSON null for success, the error text
    // otherwise. It holds references to locals, so it must not be kept beyond this call.
    auto done = [&](ShellResult result) {
        if (result)
            reply(nlohmann::json());
        else
            reply(std::unexpected(result.error()));
    };

    if (operation == op::kAppVersion) {
        reply(nlohmann::json(context_.version));
    } else if (operation == op::kShellOpen) {
        const auto address = args.find("address");
        if (address == args.end() || !address->is_string())
            return reply(invalid_args(operation));
        // A grant for the operation does not cover every address: the method makes its own check
        // and refuses what may not be opened.
        done(open_with_default_handler(address->get<std::string>()));
    } else if (operation == op::kListen || operation == op::kUnlisten) {
        const auto event = args.find("event");
        if (event == args.end() || !event->is_string())
            return reply(invalid_args(operation));
        if (operation == op::kListen)
            w.bridge()->add_listener(event->get<std::string>());
        else
            w.bridge()->remove_listener(event->get<std::string>());
        reply(nlohmann::json());
    } else if (operation == op::kWindowClose) {
        // One answer: the close's own outcome (a page whose window is gone hears nothing).
        done(close(label));
    } else if (operation == op::kWindowInnerSize) {
        // The answer is in physical pixels, while kWindowSetSize takes logical ones: at scale 2, a
        // page that reads 1600 here sends 800 to keep that width.
        const auto size = inner_size(label);
        if (!size)
            return reply(std::unexpected(size.error()));
        reply(nlohmann::json{{"width", size->width}, {"height", size->height}});
    } else if (operation == op::kWindowOuterPosition) {
        const auto position = outer_position(label);
        if (!position)
            return reply(std::unexpected(position.error()));
        reply(nlohmann::json{{"x", position->x}, {"y", position->y}});
    } else if (operation == op::kWindowScaleFactor) {
        reply(nlohmann::json(w.devicePixelRatioF()));
    } else if (operation == op::kWindowCurrentMonitor) {
        // Having no screen is not an error for the page; it gets null, as it does when no monitor
        // matches below.
        const QScreen* screen = w.screen();
        if (!screen)
            return reply(nlohmann::json());
        // The screen is matched by name against the shell's own list, so the page gets the same
        // physical values as monitors() gives. If two share a name, the first one wins.
        for (const Monitor& m : monitors())
            if (m.name == screen->name().toStdString())
                return reply(monitor_json(m));
        reply(nlohmann::json());
    } else if (operation == op::kWindowSetSize) {
        const auto width = number_arg(args, "width");
        const auto height = number_arg(args, "height");
        // The tests for presence come first, since reading an empty optional is undefined. Zero
        // and negative sizes are refused.
        if (!width || !height || *width <= 0 || *height <= 0)
            return reply(invalid_args(operation));
        done(set_size(label, LogicalSize{*width, *height}));
    } else if (operation == op::kWindowSetPosition) {
        const auto x = number_arg(args, "x");
        const auto y = number_arg(args, "y");
        // Negative values are allowed, unlike for a size, because a monitor can lie to the left of
        // or above the origin.
        if (!x || !y)
            return reply(invalid_args(operation));
        // The page speaks in physical pixels; Qt places windows in logical ones.
        const double scale = w.devicePixelRatioF() > 0 ? w.devicePixelRatioF() : 1.0;
        // At scale 1.5, a physical position of 300, 150 becomes 200, 100. The fallback to 1.0
        // keeps the division away from zero.
        done(set_position(label, LogicalPosition{*x / scale, *y / scale}));
    } else if (operation == op::kWindowStartDragging) {
        QWindow* handle = w.windowHandle();
        // The window system carries out the move itself and needs the mouse button to be down
        // still. False means that it does not support this; success means that the drag has begun,
        // not that it is over.
        if (!handle || !handle->startSystemMove())
            return reply(std::unexpected(std::string("window drag not available")));
        reply(nlohmann::json());
    } else if (operation == op::kWindowSetFocusable) {
        const auto focusable = args.find("focusable");
        // Only a JSON boolean will do: 1 or "true" is refused, not converted.
        if (focusable == args.end() || !focusable->is_boolean())
            return reply(invalid_args(operation));
        done(set_focusable(w, focusable->get<bool>()));
    } else {
        // Reached when the capabilities allow an operation that has no branch above; the page gets
        // the same text as for a refusal.
        reply(std::unexpected(operation + " not allowed on window " + label));
    }
}

}  // namespace quendal::platform
