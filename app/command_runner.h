#pragma once

// How a command of the dispatcher's table reads its arguments and answers the page. The table
// itself is made by the build from the command manifest (context/commands.json): one
// `handle_<name>()` per command, defined in app/command_handlers.cpp.

#include <array>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/json_answer.h"
#include "core/tasks.h"
#include "platform/ipc.h"
#include "platform/shell.h"

namespace quendal {

// Runs one command: reads `args`, then replies through `reply` exactly once.
using CommandRunner =
    std::function<void(AppHandle, std::string_view name, const nlohmann::json& args, platform::IpcReply reply)>;
using CommandTable = std::map<std::string, CommandRunner, std::less<>>;

// Every command of the manifest with its runner (made by the build).
const CommandTable& commands();

namespace command_runner {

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
struct AnyValue {
    using type = json;
};

inline std::string type_message(const json& value, const char* expected)
{
    return std::string("invalid type: ") + value.type_name() + ", expected " + expected;
}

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
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end()) {
        if constexpr (std::is_same_v<Kind, OptionalText>) {
            slot.emplace();
            return true;
        }
        return invalid("command " + std::string(command) + " missing required key " + std::string(key));
    }
    auto value = read_value<Kind>(*it);
    if (!value)
        return invalid(value.error());
    slot.emplace(std::move(*value));
    return true;
}

template <class Kind>
using Slot = std::optional<typename Kind::type>;

// The arguments in the order the command declares them; the first failure ends the reading.
template <class... Kinds, std::size_t... I>
std::expected<std::tuple<typename Kinds::type...>, std::string> read_args(
    [[maybe_unused]] std::string_view command, [[maybe_unused]] const json& args,
    [[maybe_unused]] const std::array<std::string_view, sizeof...(Kinds)>& keys, std::index_sequence<I...>)
{
    std::tuple<Slot<Kinds>...> values;
    std::string error;
    const bool read = (read_arg<Kinds>(command, args, keys[I], std::get<I>(values), error) && ...);
    if (!read)
        return std::unexpected(std::move(error));
    return std::tuple<typename Kinds::type...>(std::move(*std::get<I>(values))...);
}

// A command's outcome as the page's reply.
inline IpcResult to_reply(json value)
{
    return value;
}
inline IpcResult to_reply(std::string text)
{
    return json(std::move(text));
}
inline IpcResult to_reply(std::optional<std::string> text)
{
    return text ? json(std::move(*text)) : json();
}
inline IpcResult to_reply(JsonAnswer answer)
{
    return std::move(answer.value);
}
inline IpcResult to_reply(platform::LogicalPosition position)
{
    return json::array({position.x, position.y});
}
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
        result = std::unexpected(std::string("command failed"));
    }
    reply(std::move(*result));
}

// A command that runs to its end inside the dispatcher.
template <class... Kinds, class F>
CommandRunner sync(std::array<std::string_view, sizeof...(Kinds)> keys, F body)
{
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
CommandRunner ending(F body)
{
    return [body](AppHandle app, std::string_view, const json&, IpcReply reply) {
        if (auto outcome = body(app); !outcome)
            reply(std::unexpected(std::move(outcome.error())));
    };
}

// A command that runs as one task and replies when it ends.
template <class... Kinds, class F>
CommandRunner async(std::array<std::string_view, sizeof...(Kinds)> keys, F body)
{
    return [keys, body](AppHandle app, std::string_view name, const json& args, IpcReply reply) mutable {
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
                auto task = std::apply([&](auto&&... v) { return body(app, std::move(v)...); }, std::move(values));
                spawn_task(name, reply_when_done(std::move(task), std::move(reply)));
            });
    };
}

}  // namespace command_runner

}  // namespace quendal
