#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QtWebEngineCore/qtwebenginecoreversion.h>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "app/auxiliary_windows.h"
#include "app/call_notification_actions.h"
#include "app/call_shortcuts.h"
#include "app/call_verbs.h"
#include "app/command_line.h"
#include "app/dial_link.h"
#include "app/dispatcher.h"
#include "app/log_shipping.h"
#include "app/login_window.h"
#include "app/panels.h"
#include "app/single_instance.h"
#include "app/tray.h"
#include "app/version_check.h"
#include "calls/call_records.h"
#include "calls/page_loaded.h"
#include "calls/popup_close_rules.h"
#include "calls/popup_windows.h"
#include "calls/stream_control.h"
#include "context/application_context.h"
#include "context/build_settings.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "core/session_file.h"
#include "core/tasks.h"
#include "maintenance/cache_clearing.h"
#include "maintenance/update_check.h"
#include "platform/clock.h"
#include "platform/desktop_notice.h"
#include "platform/display_platform.h"
#include "platform/global_shortcuts.h"
#include "platform/linux/linux_system.h"
#include "platform/qt/instance_channel.h"
#include "platform/qt/keychain_vault.h"
#include "platform/qt/qt_messages.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/window_drawing.h"
#include "platform/stack_thread.h"

namespace quendal {

namespace {

// Triggers the tray menu's entry `id` as a click on it would.
void choose_tray_entry(const QString& id)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            if (auto* action = menu->findChild<QAction*>(id, Qt::FindDirectChildrenOnly))
                action->trigger();
}

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The warm-up window and the standby load their pages in the one renderer that the sign-in page is
// loading in: they follow once that page is in (or after two seconds), so that the user waits for
// one page only.
QCoro::Task<> spawn_background_windows(AppHandle app, std::string first_window)
{
    co_await page_loaded(app, std::move(first_window), std::chrono::seconds(2));
    (void)spawn_warmup_window(app);
    // A sign-in that finished meanwhile has built the standby already.
    if (!app.calls->standby_popup() && !app.calls->has_call_popups())
        (void)spawn_standby_popup(app);
}

ApplicationContext build_context_or_exit()
{
    std::optional<ApplicationContext> context;
    std::string failure;
    auto thread = platform::run_on_thread_with_stack("quendal-context", kContextThreadStack, [&] {
        try {
            auto built = build_application_context(embedded_asset_table());
            if (built)
                context = std::move(*built);
            else
                failure = built.error();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
    });
    if (!thread) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error().c_str());
        end_process(101);
    }
    if (!context) {
        std::fprintf(stderr, "application context could not be built: %s\n", failure.c_str());
        end_process(101);
    }
    return std::move(*context);
}

}  // namespace

std::expected<void, std::string> setup_app(AppHandle app)
{
    kill_other_instances(app);
    spawn_task("instance_sweep_loop", instance_sweep_loop(app));

    watch_panel_moves(app);
    if (auto tray = build_tray(app); !tray)
        return tray;

    const bool signed_in = app.state->session.with([](const auto& s) { return s.has_value(); });
    if (!signed_in) {
        write_log("APP: no session, showing login");
        if (auto opened = open_login_window(app); !opened)
            return opened;
    } else {
        write_log("APP: resuming with saved session");
        start_stream(app, show_login_window);
    }

    if (signed_in) {
        (void)spawn_warmup_window(app);
        (void)spawn_standby_popup(app);
    } else {
        spawn_task("background windows", spawn_background_windows(app, "login"));
    }

    spawn_heartbeat_thread(app);

    spawn_task("popup_cleanup_task", popup_cleanup_task(app));
    spawn_task("log_ship_loop", log_ship_loop(app));
    remove_stale_update_folders(app);
    spawn_task("update_check_loop", update_check_loop(app));
    spawn_task("stream_watchdog_task", stream_watchdog_task(app, show_login_window));
    return {};
}

namespace {

// The log goes to the data folder from its first line; the window system is said before anything
// else, so that the log tells on which one the rest happened.
const platform::DisplayPlatformChoice& start_log(const std::string& data_dir)
{
    set_log_folder(data_dir);
    write_log("APP START v" + std::string(kVersion));
    static const platform::DisplayPlatformChoice display = platform::choose_display_platform(
        platform::display_session_from_environment(), platform::desktop_display_probes());
    for (const std::string& line : display.log_lines)
        write_log(line);
    if (!data_dir.starts_with('/'))
        write_log("DATA DIR: no home folder found for this user, using the working directory (" + data_dir + ")");
    return display;
}

// The start the command line asks for; an answer (help, version) or a refusal ends the process here.
StartRequest read_command_line_or_exit(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    const EngineVersions engine{.qt = QTWEBENGINECORE_VERSION_STR, .chromium = qWebEngineChromiumVersion()};
    const CommandLineOutcome outcome = read_command_line(arguments, engine);
    if (const auto* request = std::get_if<StartRequest>(&outcome))
        return *request;
    const auto& exit = std::get<CommandLineExit>(outcome);
    std::fputs(exit.text.c_str(), exit.to_error_stream ? stderr : stdout);
    std::fflush(exit.to_error_stream ? stderr : stdout);
    end_process(exit.code);
}

// Qt's platform aborts the process when its display cannot be reached; the user gets a plain line
// instead, asked of the same probes the platform choice uses.
void exit_without_a_display()
{
    if (platform::display_reachable(platform::display_session_from_environment(), platform::desktop_display_probes()))
        return;
    std::fprintf(stderr, "%s\n", platform::kNoDisplayMessage);
    end_process(kExitCannotRun);
}

std::string unwritable_data_dir(const std::string& data_dir, const std::string& error)
{
    return "cannot write the data folder " + data_dir + " (" + error + ")";
}

std::string unwritable_data_dir_text(const std::string& data_dir, const std::string& error)
{
    return unwritable_data_dir(data_dir, error) + ": the log and the settings are not kept";
}

// Without a writable data folder a saved sign-in that still loads runs on (only the log and setting
// changes are lost, as the user has been told). Anything else would open the sign-in page, and a new
// sign-in could not be kept past this run, so the program ends and says why instead of asking for a
// password it would forget: a saved file whose sign-in does not load is no sign-in.
void keep_running_without_data_dir_or_exit(const std::string& data_dir, const std::string& error,
                                           bool saved_session_loaded)
{
    const std::string summary = "Quendal cannot write its data folder";
    if (saved_session_loaded) {
        (void)platform::show_desktop_notice(
            summary, unwritable_data_dir_text(data_dir, error) + ". Calls still pop with the saved sign-in.");
        return;
    }
    const std::string text = unwritable_data_dir(data_dir, error) +
                             ", so a sign-in could not be kept; make the folder writable and start again";
    (void)platform::show_desktop_notice(summary, text);
    tell_user(text);
    end_process(kExitCannotRun);
}

// The application object on the chosen window system. The page scheme must be known before it
// exists.
QApplication& build_application(const platform::DisplayPlatformChoice& display)
{
    platform::register_page_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::prepare_webview_switches();
    // The platform goes to Qt as an argument, not as QT_QPA_PLATFORM, so that the programs this one
    // starts (a browser, the next instance after a restart) make their own choice.
    static int argc = 1;
    static char arg0[] = "quendal";
    static char platform_option[] = "-platform";
    static std::string platform_name = display.platform;
    static char* argv[] = {arg0, nullptr, nullptr, nullptr};
    if (!platform_name.empty()) {
        argv[1] = platform_option;
        argv[2] = platform_name.data();
        argc = 3;
    }
    // Qt's own compose input context needs no seat; it is chosen only while the application object
    // is built, and the programs started later get the environment as it was.
    if (display.input_method_off)
        qputenv("QT_IM_MODULE", "compose");
    static QApplication application(argc, argv);
    if (display.input_method_off)
        qunsetenv("QT_IM_MODULE");
    if (platform::is_wayland_platform(QGuiApplication::platformName().toStdString()))
        write_log(
            "platform: popup placement is left to the compositor (no position, stacking or focus refusal on "
            "Wayland)");
    if (const auto rasteriser = platform::draw_in_software_without_graphics_card())
        write_log("platform: windows drawn without OpenGL, whose only renderer here is the software rasteriser " +
                  *rasteriser);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromUtf8(kProductName.data(), kProductName.size()));
    QApplication::setApplicationVersion(QString::fromUtf8(kVersion.data(), kVersion.size()));
    // Ties the windows to the launcher entry: Wayland takes it as the app id, X11 docks read it beside
    // the window class ("Quendal", the application name, which the entry names as StartupWMClass).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kIdentifier.data(), kIdentifier.size()));
    return application;
}

platform::QtShell& build_shell_or_exit(const ApplicationContext& context, const std::string& data_dir)
{
    static std::unique_ptr<platform::QtShell> shell;
    try {
        shell = std::make_unique<platform::QtShell>(
            context, platform::QtShellOptions{
                         .web_data_dir = webview_data_dir(data_dir),
                         .assets = {},
                         .window_system = {},
                         .notice = [](const std::string& line) { write_log(line); },
                         // Lets the end-to-end tests click the tray menu window's entries.
                         .tray_menu_window_places_file =
                             is_test_build() ? qEnvironmentVariable("QUENDAL_TEST_TRAY_MENU_PLACES").toStdString()
                                             : std::string()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error building Quendal: %s\n", e.what());
        end_process(101);
    }
    return *shell;
}

// Once the event loop runs: the set-up, and what the end-to-end tests ask for at start.
void set_up_when_the_loop_runs(QApplication& application, AppHandle app)
{
    QTimer::singleShot(0, &application, [app] {
        if (auto done = setup_app(app); !done) {
            std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
            end_process(1);
        }
        // Lets the end-to-end tests reach the about window, which only the tray opens otherwise.
        if (is_test_build() && qEnvironmentVariableIsSet("QUENDAL_TEST_OPEN_ABOUT"))
            open_about_window(app);
        // Lets the end-to-end tests choose a tray menu entry, as a desktop without a tray host cannot.
        if (is_test_build() && qEnvironmentVariableIsSet("QUENDAL_TEST_TRAY_ENTRY"))
            choose_tray_entry(qEnvironmentVariable("QUENDAL_TEST_TRAY_ENTRY"));
    });
}

}  // namespace

void run(int argc, char** argv)
{
    const StartRequest request = read_command_line_or_exit(argc, argv);
    // An action for the running instance needs neither a display nor the data folder.
    if (request.call_verb) {
        platform::LinuxSystem asking;
        hand_call_verb_over(*request.call_verb, asking);
    }
    set_log_echo(request.verbose);
    // Everything below lives until the process ends.
    static platform::SystemClock clock;
    static platform::LinuxSystem system;
    // The data folder is worked out once, here, and carried from now on.
    const std::string data_dir = app_data_dir();
    // A link goes to the running instance, which needs no display of this launch's own.
    if (request.dial_link)
        hand_over_dial_link_or_exit(*request.dial_link, data_dir, system, clock,
                                    platform::display_reachable(platform::display_session_from_environment(),
                                                                platform::desktop_display_probes()));
    exit_without_a_display();

    const auto writable = check_data_dir_writable(data_dir);
    if (!writable)
        tell_user(unwritable_data_dir_text(data_dir, writable.error()));
    const platform::DisplayPlatformChoice& display = start_log(data_dir);
    platform::route_qt_messages([](const std::string& line) { write_log(line); }, request.verbose);

    // A launch with a link has claimed the heartbeat already, on its way to becoming the instance.
    if (!request.dial_link)
        heartbeat_check(data_dir, system, clock);

    check_version_change(data_dir, kVersion);
    clear_webview_data_if_asked(data_dir);

    // The application object comes before the vault (the secret store is reached over D-Bus).
    QApplication& application = build_application(display);
    platform::end_display_probes();

    // A launch that got past the heartbeat check while an instance still runs hands over to it here,
    // before it touches the vault or builds any window.
    static platform::InstanceChannel instance_channel(system.private_temp_dir(), instance_channel_name());
    enter_single_instance(instance_channel);

    // Nothing else runs yet, so the load may wait here on a loop of its own; the vault's time limit
    // bounds it, and a vault that does not answer leaves the session file for the next start.
    static platform::KeychainVault vault{std::string(kIdentifier)};
    std::optional<Session> session = QCoro::waitFor(load_session(data_dir, vault));
    if (!writable)
        keep_running_without_data_dir_or_exit(data_dir, writable.error(), session.has_value());

    const std::uint64_t shipped = parse_upload_offset(read_state_file(log_upload_offset_path(data_dir)).value_or(""));
    static AppState state(data_dir, std::move(session), clock.unix_seconds(), shipped);
    static CallRegistry calls;

    static ApplicationContext context = build_context_or_exit();
    platform::QtShell& shell = build_shell_or_exit(context, data_dir);

    static const AppHandle app{
        .state = &state,
        .calls = &calls,
        .shell = &shell,
        .system = &system,
        .vault = &vault,
        .clock = &clock,
        .context = &context,
        .notifications = &build_call_notifications(),
    };
    route_call_notifications(app);
    shell.set_ipc_handler([](platform::IpcRequest request, platform::IpcReply reply) {
        dispatch_command(app, std::move(request), std::move(reply));
    });
    instance_channel.on_hand_over([] { on_second_instance(app, {}, {}); });
    instance_channel.on_request([](const std::string& line, platform::InstanceChannel::Answer answer) {
        if (!answer_dial_request(app, line, answer))
            answer("failed Quendal does not know this request.");
    });
    instance_channel.on_action(
        [](const std::string& verb, platform::ActionDone done) { start_call_verb(app, verb, std::move(done)); });
    static const std::unique_ptr<platform::ApplicationActions> desktop_actions = offer_call_verbs(app);
    static const std::unique_ptr<platform::GlobalShortcuts> global_shortcuts = platform::session_global_shortcuts();
    spawn_task("register_call_shortcuts", register_call_shortcuts(app, *global_shortcuts));
    if (is_test_build())
        watch_restart_signal(app);

    set_up_when_the_loop_runs(application, app);
    if (request.dial_link)
        spawn_task("dial link after sign-in", take_dial_link_after_sign_in(app, *request.dial_link));
    end_process(QApplication::exec());
}

}  // namespace quendal
