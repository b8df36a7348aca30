/*
 * Turns a page's IPC request into a call of a C++ function and that function's outcome into the
 * reply. One static table maps command names to Runners, which sync, async and ending build from
 * argument kinds, JSON keys and a body. A sync or async Runner reads its arguments first and
 * answers a bad one with an error, without calling the body. A sync body then runs in place, while
 * an async one starts from the event loop and is answered by reply_when_done; to_reply shapes the
 * values of both. dispatch_command looks up the name and may answer a settings request itself
 * before any Runner is called.
 */
#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include "app/log_shipping.h"
#include "app/monitors.h"
#include "app/open_in_new_window.h"
#include "app/panels.h"
#include "app/sign_in.h"
#include "calldata/contact_commands.h"
#include "calldata/lookups.h"
#include "calldata/xsi_call_actions.h"
#include "calldata/xsi_devices.h"
#include "calls/call_state_commands.h"
#include "calls/popup_label.h"
#include "calls/popup_placement.h"
#include "calls/popup_windows.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "core/session_file.h"
#include "core/settings_file.h"
#include "core/tasks.h"
#include "maintenance/cache_clearing.h"
#include "maintenance/diagnostics_bundle.h"
#include "maintenance/diagnostics_window.h"
#include "maintenance/health_report.h"
#include "maintenance/notification_suppression.h"
#include "maintenance/reachability.h"
#include "maintenance/test_popup.h"
#include "maintenance/update_check.h"

namespace quendal {

namespace {

using nlohmann::json;
using platform::IpcReply;
using platform::IpcResult;

// Argument kinds. An optional text takes an absent key or null as none; every other kind needs its key.
struct Text {
    using type = std::string;
};
struct OptionalText {
    using type = std::optional<std::string>;
};
struct Boolean {
    using type = bool;
};
struct Number {
    using type = double;
};
// Passes the JSON through unread, so a number, a text or null are all accepted. The key itself
// must still be there: {"companyId": null} is read, while an object without companyId is refused.
struct AnyValue {
    using type = json;
};

// Names the JSON type that came, not its content, so a refused password or token does not end up
// in the error text. A 5 where a text belongs gives "invalid type: number, expected a string".
std::string type_message(const json& value, const char* expected)
{
    return std::string("invalid type: ") + value.type_name() + ", expected " + expected;
}

// Checks the JSON type strictly and converts nothing between types: the text "1" is no number and
// the number 1 is no boolean. Kind stands only in the return type, so callers must spell it out.
// The branches are chosen at compile time because each returns a different type.
template <class Kind>
std::expected<typename Kind::type, std::string> read_value(const json& value)
{
    if constexpr (std::is_same_v<Kind, Text>) {
        if (!value.is_string())
            return std::unexpected(type_message(value, "a string"));
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<Kind, OptionalText>) {
        if (value.is_null())
            return std::optional<std::string>();
        if (!value.is_string())
            return std::unexpected(type_message(value, "a string"));
        return std::optional<std::string>(value.get<std::string>());
    } else if constexpr (std::is_same_v<Kind, Boolean>) {
        if (!value.is_boolean())
            return std::unexpected(type_message(value, "a boolean"));
        return value.get<bool>();
    } else if constexpr (std::is_same_v<Kind, Number>) {
        // Integers and fractions both pass here, so a page may send 3 or 3.5 and the body receives
        // a double either way.
        if (!value.is_number())
            return std::unexpected(type_message(value, "a number"));
        return value.get<double>();
    } else {
        return value;
    }
}

// Reads one argument into `slot`; on failure writes the page's error text into `error`.
template <class Kind>
bool read_arg([[maybe_unused]] std::string_view command, const json& args, std::string_view key,
              std::optional<typename Kind::type>& slot, std::string& error)
{
    const auto invalid = [&](const std::string& reason) {
        error = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason;
        return false;
    };
    // Arguments that are not a JSON object, such as null or an array, count as an object without
    // keys: optional texts become none and every other kind fails as missing.
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end()) {
        if constexpr (std::is_same_v<Kind, OptionalText>) {
            // Fills the outer optional with an empty inner one. The outer level says that the
            // argument has been read, the inner one that the page gave no text; leaving the slot
            // itself empty would break the dereference in read_args.
            slot.emplace();
            return true;
        }
        // The key and the command appear twice in the finished text, for example "invalid args
        // `callId` for command `get_call_state`: command get_call_state missing required key
        // callId".
        return invalid("command " + std::string(command) + " missing required key " + std::string(key));
    }
    auto value = read_value<Kind>(*it);
    if (!value)
        return invalid(value.error());
    slot.emplace(std::move(*value));
    return true;
}

// Holds one argument while reading is under way, empty until read_arg fills it. For OptionalText
// this is an optional within an optional, and the two levels mean different things.
template <class Kind>
using Slot = std::optional<typename Kind::type>;

// The arguments in the order the command declares them; the first failure ends the reading.
template <class... Kinds, std::size_t... I>
std::expected<std::tuple<typename Kinds::type...>, std::string> read_args(
    [[maybe_unused]] std::string_view command, [[maybe_unused]] const json& args,
    [[maybe_unused]] const std::array<std::string_view, sizeof...(Kinds)>& keys, std::index_sequence<I...>)
{
    // The slots start out empty, so the whole tuple can exist before the first argument is read,
    // and a failure halfway leaves the later ones untouched.
    std::tuple<Slot<Kinds>...> values;
    std::string error;
    // The fold runs from left to right and stops at the first false, so `error` holds the message
    // of the first bad argument in declared order. With no kinds it is simply true, which is why a
    // command without arguments accepts whatever the page sends along.
    const bool read = (read_arg<Kinds>(command, args, keys[I], std::get<I>(values), error) && ...);
    if (!read)
        return std::unexpected(std::move(error));
    // Reached only when each read_arg returned true, and it does so only after filling its slot,
    // so every dereference here finds a value.
    return std::tuple<typename Kinds::type...>(std::move(*std::get<I>(values))...);
}

// A command's outcome as the page's reply.
IpcResult to_reply(json value)
{
    return value;
}
IpcResult to_reply(std::string text)
{
    // Wraps the text as a JSON string and does not parse it. A command that returns serialized
    // JSON as a std::string therefore reaches the page as a string, which the page has to parse
    // itself.
    return json(std::move(text));
}
IpcResult to_reply(std::optional<std::string> text)
{
    // No text becomes JSON null, which the page can tell apart from an empty string.
    return text ? json(std::move(*text)) : json();
}
IpcResult to_reply(JsonAnswer answer)
{
    return std::move(answer.value);
}
IpcResult to_reply(platform::LogicalPosition position)
{
    // The page receives a two-element array with x first, not an object with named fields.
    return json::array({position.x, position.y});
}
// An error rejects the page's call with its text. A value goes through to_reply again, so an
// expected holding an optional text ends as a string or null, and a void success becomes null. A
// new result type needs its own overload above this one.
template <class T>
IpcResult to_reply(std::expected<T, std::string> outcome)
{
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    if constexpr (std::is_void_v<T>)
        return json();
    else
        return to_reply(std::move(*outcome));
}

// Calls the body with the app handle followed by the arguments, each moved out of the tuple, so
// `values` must not be used again afterwards. The decltype only works out the body's return type
// and does not run it. A body that returns nothing is answered with null.
template <class F, class Tuple>
IpcResult run_sync(F& body, AppHandle app, Tuple&& values)
{
    using R = decltype(std::apply([&](auto&&... v) { return body(app, std::move(v)...); }, std::move(values)));
    if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&&... v) { body(app, std::move(v)...); }, std::move(values));
        return json();
    } else {
        return to_reply(std::apply([&](auto&&... v) { return body(app, std::move(v)...); }, std::move(values)));
    }
}

// Awaits the command's task and passes its outcome to the page. The task and the reply are taken
// by value, so the coroutine's own frame keeps them alive across the wait, after the caller's
// locals are gone.
template <class R>
QCoro::Task<> reply_when_done(QCoro::Task<R> task, IpcReply reply)
{
    // The page waits for exactly one answer, also when the command ends in an exception.
    std::optional<IpcResult> result;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await std::move(task);
            result = json();
        } else {
            result = to_reply(co_await std::move(task));
        }
    } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to pass on, so the page
        // gets this fixed one.
        result = std::unexpected(std::string("command failed"));
    }
    // Stands outside the try block on purpose: if the reply itself threw inside it, a catch branch
    // would prepare a second answer. Each path above has set `result` by now, so the dereference
    // has a value.
    reply(std::move(*result));
}

// The log goes to the service ahead of a support bundle; the bundle is sent whatever came of it.
QCoro::Task<> ship_logs_before_bundle(AppHandle app, std::string token)
{
    (void)co_await ship_logs(app, std::move(token));
}

using Runner = std::function<void(AppHandle, std::string_view name, const json& args, IpcReply reply)>;

// A command that runs to its end inside the dispatcher.
template <class... Kinds, class F>
Runner sync(std::array<std::string_view, sizeof...(Kinds)> keys, F body)
{
    // The keys and the body are copied into the Runner, which lives in the static table and serves
    // every later call of the command. It is mutable because run_sync takes the body by non-const
    // reference.
    return [keys, body](AppHandle app, std::string_view name, const json& args, IpcReply reply) mutable {
        auto values = read_args<Kinds...>(name, args, keys, std::index_sequence_for<Kinds...>{});
        if (!values) {
            reply(std::unexpected(std::move(values.error())));
            return;
        }
        reply(run_sync(body, app, std::move(*values)));
    };
}

// A command whose success ends the program: it answers only when it fails. A success answered while
// the program ends would reach the page first, which would then show its control as done and ready
// again for the moments the window is still there.
template <class F>
Runner ending(F body)
{
    // The name and the arguments are ignored, so nothing the page sends along can make such a
    // command fail before its body runs.
    return [body](AppHandle app, std::string_view, const json&, IpcReply reply) {
        if (auto outcome = body(app); !outcome)
            reply(std::unexpected(std::move(outcome.error())));
    };
}

// A command that runs as one task and replies when it ends.
template <class... Kinds, class F>
Runner async(std::array<std::string_view, sizeof...(Kinds)> keys, F body)
{
    return [keys, body](AppHandle app, std::string_view name, const json& args, IpcReply reply) mutable {
        // Read now and not in the timer's callback: `args` refers to the request, which is gone
        // once dispatch_command returns. The callback owns the values that were read, and an
        // argument error is answered at once without queueing anything.
        auto values = read_args<Kinds...>(name, args, keys, std::index_sequence_for<Kinds...>{});
        if (!values) {
            reply(std::unexpected(std::move(values.error())));
            return;
        }
        // Started from the event loop, so that no part of the command runs inside the dispatcher (a
        // task runs eagerly up to its first wait).
        QTimer::singleShot(
            0, QCoreApplication::instance(),
            [app, body, name = std::string(name), values = std::move(*values), reply = std::move(reply)]() mutable {
                // Moves the arguments out of the callback, which is fine because a single shot
                // fires once. The command's code up to its first wait runs within this call.
                auto task = std::apply([&](auto&&... v) { return body(app, std::move(v)...); }, std::move(values));
                spawn_task(name, reply_when_done(std::move(task), std::move(reply)));
            });
    };
}

// The table is built on the first call and kept for the rest of the program, so references to it
// and to its keys stay valid. std::less<> lets find compare a string view with the keys without
// building a std::string.
const std::map<std::string, Runner, std::less<>>& commands()
{
    using S = std::string;
    // In each entry the kinds, the keys and the lambda's parameters after `app` must follow the
    // same order. The compiler does not notice two swapped texts: exchanging "userId" and
    // "password" would still build and pass each value as the other. A key left out also builds
    // and becomes an empty name, which the page's arguments will not match.
    static const std::map<std::string, Runner, std::less<>> table = {
        // Settings, session and monitors.
        {"get_settings", sync<>({}, [](AppHandle app) { return get_settings(app); })},
        {"save_settings", sync<Text>({"settings"}, [](AppHandle app, S text) { return save_settings(app, text); })},
        {"get_monitors", sync<>({}, [](AppHandle app) { return get_monitors(app); })},
        {"get_session", sync<>({}, [](AppHandle app) { return get_session(app); })},

        // Sign-in and sign-out.
        {"quendal_login", async<Text, Text>({"userId", "password"},
                                            [](AppHandle app, S user, S password) {
                                                return quendal_login(app, std::move(user), std::move(password));
                                            })},
        {"quendal_check_auth",
         async<Text>({"email"}, [](AppHandle app, S email) { return quendal_check_auth(app, std::move(email)); })},
        {"quendal_oauth_complete",
         async<Text, Text, Text, Text, Text, Text, AnyValue>(
             {"sessionToken", "userId", "extension", "groupId", "xsiBaseUrl", "expiresAt", "companyId"},
             [](AppHandle app, S token, S user, S extension, S group, S xsi, S expires, json company) {
                 // companyId may be any JSON value, null included, but expiresAt must be a text; a
                 // page sending it as a number is refused before this body runs.
                 return quendal_oauth_complete(app, OAuthCompletion{
                                                        .session_token = std::move(token),
                                                        .user_id = std::move(user),
                                                        .extension = std::move(extension),
                                                        .group_id = std::move(group),
                                                        .xsi_base_url = std::move(xsi),
                                                        .expires_at = std::move(expires),
                                                        .company_id = std::move(company),
                                                    });
             })},
        {"quendal_logout", async<>({}, [](AppHandle app) { return quendal_logout(app); })},

        // Log.
        {"log_from_popup", sync<Text>({"message"}, [](AppHandle, S message) { log_from_popup(message); })},
        {"log_from_page", sync<Text, Text>({"page", "message"},
                                           [](AppHandle, S page, S message) { return log_from_page(page, message); })},
        {"send_logs_now", async<>({}, [](AppHandle app) { return send_logs_now(app); })},

        // Panels and the program.
        {"open_panel",
         async<Text>({"screen"}, [](AppHandle app, S screen) { return open_panel(app, std::move(screen)); })},
        {"open_settings_window", async<>({}, [](AppHandle app) { return open_settings_window(app); })},
        {"close_panel", sync<>({}, [](AppHandle app) { close_panel(app); })},
        {"settings_page_ready", sync<>({}, [](AppHandle app) { settings_page_ready(app); })},
        {"restart_app",
         sync<>({}, [](AppHandle app) { quit_and_restart(app, "RESTART_APP from diagnostics window"); })},

        // Popups and calls.
        {"show_popup", async<Text, Text>({"callData", "popupId"},
                                         [](AppHandle app, S call_data, S popup_id) {
                                             return show_popup(app, std::move(call_data), std::move(popup_id));
                                         })},
        {"hide_popup",
         async<Text>({"popupId"}, [](AppHandle app, S popup_id) { return hide_popup(app, std::move(popup_id)); })},
        {"get_popup_position", sync<>({}, [](AppHandle app) { return get_popup_position(app); })},
        {"save_popup_position",
         sync<Number, Number>({"x", "y"}, [](AppHandle app, double x, double y) { save_popup_position(app, x, y); })},
        {"dismiss_call", sync<Text>({"callId"}, [](AppHandle app, S call_id) { dismiss_call(app, call_id); })},
        {"get_call_state",
         sync<Text>({"callId"}, [](AppHandle app, S call_id) { return get_call_state(app, call_id); })},

        // Call control, contacts and lookups.
        {"xsi_call_action",
         async<Text, Text, OptionalText, OptionalText, OptionalText, OptionalText>(
             {"action", "remoteNumber", "transferFrom", "answerDevice", "extTrackingId", "xsiCallId"},
             [](AppHandle app, S action, S remote, std::optional<S> transfer_from, std::optional<S> answer_device,
                std::optional<S> ext_tracking_id, std::optional<S> xsi_call_id) {
                 // Only action and remoteNumber are required. A page sending just those two gets a
                 // request whose other four fields are empty optionals, the same as if it had sent
                 // them as null.
                 return xsi_call_action(app, XsiActionRequest{
                                                 .action = std::move(action),
                                                 .remote_number = std::move(remote),
                                                 .transfer_from = std::move(transfer_from),
                                                 .answer_device = std::move(answer_device),
                                                 .ext_tracking_id = std::move(ext_tracking_id),
                                                 .xsi_call_id = std::move(xsi_call_id),
                                             });
             })},
        {"xsi_get_devices", async<>({}, [](AppHandle app) { return xsi_get_devices(app); })},
        {"search_contacts",
         async<Text>({"query"}, [](AppHandle app, S query) { return search_contacts(app, std::move(query)); })},
        {"get_caller_history",
         async<Text>({"number"}, [](AppHandle app, S number) { return get_caller_history(app, std::move(number)); })},
        {"save_contact",
         async<Text>({"payload"}, [](AppHandle app, S payload) { return save_contact(app, std::move(payload)); })},
        {"get_integration_fields", async<>({}, [](AppHandle app) { return get_integration_fields(app); })},
        {"refresh_integration", sync<Text, Text>({"callId", "phoneNumber"},
                                                 [](AppHandle app, S call_id, S number) {
                                                     // The lambda returns nothing, so the page is
                                                     // answered with null as soon as this call returns.
                                                     refresh_integration(app, call_id, number, popup_label_for);
                                                 })},
        {"get_pending_integration",
         sync<Text>({"callId"}, [](AppHandle app, S call_id) { return get_pending_integration(app, call_id); })},
        {"get_pending_handoff",
         sync<Text>({"callId"}, [](AppHandle app, S call_id) { return get_pending_handoff(app, call_id); })},
        {"open_in_new_window", sync<Text>({"url"}, [](AppHandle app, S url) { return open_in_new_window(app, url); })},

        // Diagnostics and maintenance.
        {"run_health_check", async<>({}, [](AppHandle app) { return run_health_check(app); })},
        {"probe_reachability", async<>({}, [](AppHandle app) { return probe_reachability(app); })},
        {"open_diagnostics_window", async<>({}, [](AppHandle app) { return open_diagnostics_window(app); })},
        {"close_diagnostics_window", async<>({}, [](AppHandle app) { return close_diagnostics_window(app); })},
        {"test_popup", async<>({}, [](AppHandle app) { return test_popup(app); })},
        {"test_sse_event", async<>({}, [](AppHandle app) { return test_sse_event(app); })},
        {"submit_diagnostics",
         async<Text>({"payload"},
                     [](AppHandle app, S payload) { return submit_diagnostics(app, std::move(payload)); })},
        {"send_logs_and_diag", async<Text>({"payload"},
                                           [](AppHandle app, S payload) {
                                               // The shipping step is handed over uncalled. It
                                               // discards what ship_logs returns, so a failure
                                               // reported that way does not reach the code that
                                               // awaits the step.
                                               return send_logs_and_diag(app, std::move(payload),
                                                                         ship_logs_before_bundle);
                                           })},
        // Waits for the stored session's load, which may ask the credential vault.
        {"copy_diagnostics", async<>({}, [](AppHandle app) { return copy_diagnostics(app); })},
        {"clear_cache_and_restart", ending([](AppHandle app) { return clear_cache_and_restart(app); })},
        {"suppress_webex_notifications",
         sync<Boolean>({"enable"},
                       [](AppHandle app, bool enable) { return suppress_webex_notifications(app, enable); })},
        {"check_update_now", async<>({}, [](AppHandle app) { return check_update_now(app); })},
    };
    return table;
}

}  // namespace

bool dispatch_command(AppHandle app, platform::IpcRequest request, IpcReply reply)
{
    const auto& table = commands();
    const auto it = table.find(request.command);
    // Checked before the settings shortcut, so an unknown name is rejected whichever window sent
    // it.
    if (it == table.end()) {
        reply(std::unexpected("Command " + request.command + " not found"));
        return false;
    }
    // Must come before the Runner: for such a request the existing settings window is brought
    // forward and the page gets null as a success, while the command's own arguments are not read
    // and its body does not run.
    if (settings_page_asks_for_itself(app, request.window_label, request.command, request.args)) {
        bring_settings_forward(app);
        reply(json());
        return true;
    }
    // Passes the table's key as the name, since it outlives the request. The arguments go by
    // reference and are valid only during this call. The true that follows means the name was
    // known, not that the command succeeded; refused arguments return true as well.
    it->second(app, it->first, request.args, std::move(reply));
    return true;
}

// Copies the keys of the same table that dispatch_command searches, so a command added there is
// listed here without further work. They come out sorted because the table is a std::map, but
// callers are not promised that.
std::vector<std::string> command_names()
{
    std::vector<std::string> names;
    for (const auto& [name, runner] : commands())
        names.push_back(name);
    return names;
}

}  // namespace quendal
