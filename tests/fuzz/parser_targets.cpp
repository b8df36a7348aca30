#include "tests/fuzz/parser_targets.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QCoroTask>

#include "app/dial_link.h"
#include "app/dispatcher.h"
#include "app/instance_heartbeat.h"
#include "calldata/dial_target.h"
#include "calldata/transfer_target.h"
#include "calldata/xsi_call_matching.h"
#include "calldata/xsi_documents.h"
#include "calls/calls_list.h"
#include "calls/calls_poll.h"
#include "calls/lifecycle.h"
#include "calls/popup_placement.h"
#include "calls/stream_supervisor.h"
#include "calls/websocket_session.h"
#include "context/command_manifest.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/session_file.h"
#include "core/session_json.h"
#include "core/settings_file.h"
#include "platform/outside_json.h"
#include "platform/qt/page_bridge.h"

namespace quendal::fuzz {

namespace {

using nlohmann::json;

// The settings the call roads read on every frame: calls shown whatever their direction and closed at
// once, so that no wrap-up task waits on the clock.
constexpr char kCallRoadSettings[] = R"({"show_internal": true, "wrap_up_seconds": 0})";

void write_data_file(const std::string& dir, const std::string& name, std::string_view text)
{
    test::write_file(data_file(dir, name), std::string(text));
}

// A stream frame as the session reads it: parsed without exceptions, logged, and a lifecycle frame
// handed to its road. The empty token keeps the lookups from starting.
void feed_lifecycle_frame(TargetContext& context, std::string_view input)
{
    const json frame = parse_outside_json(input);
    const StreamFrameSummary summary = summarize_frame(frame);
    write_log(frame_log_line(summary, static_cast<std::int64_t>(context.clock.unix_millis()) * 1000));
    if (summary.event == "lifecycle")
        handle_lifecycle_frame(context.app(), frame, context.tracker, "");
}

// A calls-list answer as the poll reads it, its calls handed to the popups.
void feed_calls_list(TargetContext& context, std::string_view input)
{
    const json document = parse_outside_json(input);
    if (document.is_discarded())
        return;
    popups_from_calls(context.app(), read_calls_list(calls_in_document(document)), context.tracker);
}

// An XSI answer through every reader the actions use, and a calls list matched against known
// identities and none.
void feed_xsi_call_list(TargetContext&, std::string_view input)
{
    (void)read_xsi_call(input);
    (void)read_xsi_error_info(input);
    (void)read_xsi_registrations(input);
    if (const auto list = read_xsi_calls(input)) {
        (void)find_xsi_call_id(input, list->calls, "5551110001", std::string("ext-A"), std::string("callhalf-1:0"));
        (void)find_xsi_call_id(input, list->calls, "5552220002", std::nullopt, std::nullopt);
        (void)find_xsi_call_id(input, list->calls, "", std::nullopt, std::string("2:0"));
        (void)find_call_in_details(list->calls, "5552220002", std::string("ext-B"));
    }
    (void)call_blocks(input);
    (void)redact_digit_runs(input);
}

// "session.json": the reader, the writer on what it read, and the start-up load with its vault moves.
// A typed transfer target, read in regions with different numbering plans.
void feed_phone_number(TargetContext&, std::string_view input)
{
    const std::string typed(input);
    for (const char* region : {"US", "GB", "DE", "IN", ""})
        (void)transfer_target(typed, "user@example.com", "sip.example.com", region);
}

// A link handed over by the desktop: the channel's request line carries it whole, and an address the
// reader built reads back to itself (the confirm window dials exactly what it showed).
void feed_dial_link(TargetContext&, std::string_view input)
{
    const std::string link(input);
    if (dial_link_of_request(dial_request_line(link)) != link)
        std::abort();
    for (const char* region : {"US", "GB", "DE"}) {
        for (const auto& target : {dial_target_of_link(link, region), dial_target_of_number(link, region)}) {
            if (!target)
                continue;
            const auto again = dial_target_of_number(target->address, region);
            if (!again || again->address != target->address)
                std::abort();
        }
    }
}

void feed_session_file(TargetContext& context, std::string_view input)
{
    if (auto session = deserialize_session(input))
        (void)serialize_session(*session);
    write_data_file(context.data_dir.path(), "session.json", input);
    (void)QCoro::waitFor(load_session(context.data_dir.path(), context.vault));
}

// "settings.json": the load (which may move the file aside), every reader's lookup, the command that
// sends the settings to a page, and the command that stores a page's text.
void feed_settings_file(TargetContext& context, std::string_view input)
{
    write_data_file(context.data_dir.path(), "settings.json", input);
    const json settings = load_settings(context.data_dir.path());
    for (const char* key : {"wrap_up_seconds", "show_internal", "display_monitor", "remote_logs", "user_id"})
        (void)setting_value(settings, key);
    (void)read_settings(settings);
    (void)popup_slot_position(context.app(), 248, 1);
    (void)get_settings(context.app());
    (void)save_settings(context.app(), std::string(input));
}

// "instance_heartbeat.json" as the start-up check reads it.
void feed_heartbeat_file(TargetContext&, std::string_view input)
{
    if (auto heartbeat = parse_heartbeat(input))
        (void)heartbeat_json(*heartbeat);
}

// Commands whose body may run here, marked "fuzzed" in the command manifest: they touch only the data
// folder, the in-memory state and the recording shell, or (signed out) end before any request. The
// others (those that reach the system facility, such as the notification suppression) still have
// their arguments read by the bridge, but are not dispatched.
const std::set<std::string, std::less<>>& dispatched_commands()
{
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> fuzzed;
        for (const auto& command : command_manifest::kCommands)
            if (command.fuzzed)
                fuzzed.emplace(command.name);
        return fuzzed;
    }();
    return names;
}

// A page's call through the bridge: the first line is the command, the rest its argument text.
void feed_bridge_arguments(TargetContext& context, std::string_view input)
{
    const std::size_t line_end = input.find('\n');
    const std::string_view command = input.substr(0, line_end);
    const std::string_view args = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const AppHandle app = context.app();
    platform::PageBridge bridge(
        [app](const std::string& operation, json arguments, platform::IpcReply reply) {
            if (!dispatched_commands().contains(operation)) {
                reply(std::unexpected(std::string("not dispatched")));
                return;
            }
            dispatch_command(app,
                             platform::IpcRequest{.command = operation,
                                                  .args = std::move(arguments),
                                                  .window_label = "popup-pool-0",
                                                  .page_origin = "quendal://localhost"},
                             std::move(reply));
        },
        nullptr);
    bridge.call(QStringLiteral("1"), QString::fromUtf8(command.data(), static_cast<qsizetype>(command.size())),
                QString::fromUtf8(args.data(), static_cast<qsizetype>(args.size())));
    // Asynchronous commands start from the event loop; signed out they end without a request.
    QCoreApplication::processEvents();
}

}  // namespace

TargetContext::TargetContext() : state(data_dir.path(), std::nullopt, clock.unix_seconds(), 0)
{
    write_data_file(data_dir.path(), "settings.json", kCallRoadSettings);
}

AppHandle TargetContext::app()
{
    return AppHandle{.state = &state, .calls = &calls, .shell = &shell, .vault = &vault, .clock = &clock};
}

// A new parser is one entry here, a folder of seeds and a dictionary of the names it looks for.
const std::vector<ParserTarget>& parser_targets()
{
    static const std::vector<ParserTarget> targets = {
        {"lifecycle_frame",
         feed_lifecycle_frame,
         {"json", "lifecycle_frame"},
         {"platform/outside_json.cpp", "calls/websocket_session.cpp", "calls/lifecycle.cpp",
          "calls/lifecycle_frame.cpp"}},
        {"calls_list",
         feed_calls_list,
         {"json", "calls_list"},
         {"platform/outside_json.cpp", "calls/calls_poll.cpp", "calls/calls_list_entry.cpp", "calls/calls_list.cpp"}},
        {"xsi_call_list",
         feed_xsi_call_list,
         {"xml", "xsi_call_list"},
         {"calldata/xsi_xml_tree.cpp", "calldata/xsi_documents.cpp", "calldata/xsi_call_matching.cpp"}},
        {"phone_number", feed_phone_number, {"phone_number"}, {"calldata/transfer_target.cpp"}},
        {"dial_link",
         feed_dial_link,
         {"phone_number", "dial_link"},
         {"calldata/dial_target.cpp", "calldata/transfer_target.cpp", "app/dial_link.cpp"}},
        {"session_file",
         feed_session_file,
         {"json", "session_file"},
         {"core/session_json.cpp", "core/session_file.cpp"}},
        {"settings_file",
         feed_settings_file,
         {"json", "settings_file"},
         {"core/settings_file.cpp", "core/json_fields.cpp"}},
        {"heartbeat_file", feed_heartbeat_file, {"json", "heartbeat_file"}, {"app/instance_heartbeat.cpp"}},
        {"bridge_arguments",
         feed_bridge_arguments,
         {"json", "bridge_arguments"},
         {"platform/qt/page_bridge.cpp", "app/dispatcher.cpp"}},
    };
    return targets;
}

}  // namespace quendal::fuzz
