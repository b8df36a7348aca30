#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include <QCoroTask>

#include "app/auxiliary_windows.h"
#include "app/dial_window.h"
#include "app/dispatcher.h"
#include "app/login_window.h"
#include "app/panels.h"
#include "calls/popup_windows.h"
#include "context/build_settings.h"
#include "context/capabilities.h"
#include "context/command_manifest.h"
#include "core/session_file.h"
#include "core/session_vault.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_vault.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

const fs::path kPages = fs::path(QUENDAL_SOURCE_DIR) / "src";
// The names of every command, made from the manifest; it invokes none of them itself.
const std::string kCommandList = "shared/commands.js";

// The page file a window shows ("popup.html?data=..." shows popup.html); nothing for an address of
// another origin (the settings portal).
std::optional<std::string> own_page(const std::string& page)
{
    const std::string file = page.substr(0, page.find('?'));
    if (file.empty() || file.find(':') != std::string::npos)
        return std::nullopt;
    return file;
}

// Which labels show which page, read off the windows the program makes through its own paths: the
// sign-in, about and warm-up windows, a call's own popup and the standby, the lookup and settings
// panels and the health-check window.
std::map<std::string, std::set<std::string>> labels_by_page()
{
    test::AppFixture f(false);
    test::FakeVault vault;
    f.app.vault = &vault;
    // Signed in without a token: the panels open without asking the service for a portal page.
    f.sign_in("");
    save_session(f.data_dir.path(), *f.state->session.get());
    EXPECT_TRUE(QCoro::waitFor(vault_set_password(vault, f.state->session.get()->xsi_user_id, "secret")));

    EXPECT_TRUE(open_login_window(f.app));
    open_about_window(f.app);
    EXPECT_TRUE(spawn_warmup_window(f.app));
    EXPECT_TRUE(create_call_popup(f.app, R"({"id":12})", "12"));
    EXPECT_TRUE(spawn_standby_popup(f.app));
    EXPECT_TRUE(create_call_popup(f.app, R"({"id":13})", "13"));
    EXPECT_TRUE(QCoro::waitFor(show_panel(f.app, "lookup")));
    EXPECT_TRUE(QCoro::waitFor(show_panel(f.app, "settings")));
    EXPECT_TRUE(QCoro::waitFor(show_panel(f.app, "health")));
    open_dial_window(f.app, dial_confirm_page(DialTarget{.address = "1088", .shown = "1088"}));

    std::map<std::string, std::set<std::string>> labels;
    for (const auto& [label, window] : f.shell.windows)
        for (const auto& page : {window.spec.page, window.page})
            if (const auto file = own_page(page))
                labels[*file].insert(label);
    return labels;
}

// The commands a page names in `invoke('name'` or `invoke("name"`, in the page and in every script
// it loads from src/.
std::set<std::string> invoked_commands(const std::string& text)
{
    static const std::regex kInvoke(R"re(invoke\(\s*['"]([A-Za-z0-9_]+)['"])re");
    std::set<std::string> commands;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kInvoke); it != std::sregex_iterator(); ++it)
        commands.insert((*it)[1].str());
    return commands;
}

// Every command of the manifest that a page names, in quotes or as `commands.name` of the generated
// list, however it then calls it: a name kept in a table or passed on (`invoke(command)`) is one the
// page may send. The list itself (shared/commands.js) is not read as a page naming them all.
std::set<std::string> named_commands(const std::string& text)
{
    static const std::regex kQuoted(R"re((?:['"]|\bcommands\.)([a-z][a-z0-9_]*)\b['"]?)re");
    std::set<std::string> listed;
    for (const auto& command : command_manifest::kCommands)
        listed.emplace(command.name);
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kQuoted); it != std::sregex_iterator(); ++it)
        if (listed.contains((*it)[1].str()))
            named.insert((*it)[1].str());
    return named;
}

std::vector<std::string> loaded_scripts(const std::string& html)
{
    static const std::regex kScript(R"re(<script[^>]*\ssrc="([^"]+)")re");
    std::vector<std::string> scripts;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), kScript); it != std::sregex_iterator(); ++it)
        scripts.push_back((*it)[1].str());
    return scripts;
}

// The modules a script imports ("./shared/host.js"), as paths below src/ relative to `script`'s folder.
std::vector<std::string> imported_modules(const std::string& script, const std::string& text)
{
    static const std::regex kImport(R"re((?:import|from)\s*['"]\./([^'"]+)['"])re");
    const fs::path folder = fs::path(script).parent_path();
    std::vector<std::string> modules;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kImport); it != std::sregex_iterator(); ++it)
        modules.push_back((folder / (*it)[1].str()).lexically_normal().generic_string());
    return modules;
}

// The files of src/ and its folders whose names end in `suffix`, as paths below src/.
std::vector<std::string> files_ending(const std::string& suffix)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(kPages))
        if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix))
            names.push_back(fs::relative(entry.path(), kPages).generic_string());
    std::ranges::sort(names);
    return names;
}

TEST(PageCommandsTest, EveryCommandAPageInvokesExistsAndIsAllowedInTheWindowsThatShowIt)
{
    const auto labels = labels_by_page();
    const auto names = command_names();
    const std::set<std::string> known(names.begin(), names.end());
    const WindowCapabilities capabilities(build_settings());

    std::set<std::string> scripts_loaded;
    std::size_t checked = 0;
    for (const auto& page : files_ending(".html")) {
        std::string text = test::read_file((kPages / page).string());
        // The page's scripts, then every module they import, each once.
        std::vector<std::string> pending = loaded_scripts(text);
        std::set<std::string> read;
        while (!pending.empty()) {
            const std::string script = pending.back();
            pending.pop_back();
            if (!read.insert(script).second)
                continue;
            scripts_loaded.insert(script);
            const std::string source = test::read_file((kPages / script).string());
            if (script != kCommandList)
                text += source;
            for (auto& module : imported_modules(script, source))
                pending.push_back(std::move(module));
        }
        // Invoked by a literal name, which must exist, and named any other way.
        const auto invoked = invoked_commands(text);
        auto commands = named_commands(text);
        commands.insert(invoked.begin(), invoked.end());
        if (commands.empty())
            continue;
        const auto shown = labels.find(page);
        ASSERT_NE(shown, labels.end()) << "no window of the program shows " << page << ", which invokes commands";
        const std::string address = std::string(kOwnOrigin) + "/" + page;
        for (const auto& command : commands) {
            EXPECT_TRUE(known.contains(command)) << page << " invokes " << command << ", which no command answers";
            for (const auto& label : shown->second) {
                EXPECT_TRUE(capabilities.allows_command(label, address, command))
                    << page << " in window " << label << " may not invoke " << command;
                ++checked;
            }
        }
    }
    // The scan itself: the pages do call the program, and no script escapes it.
    EXPECT_GT(checked, 0u);
    // The bridge is not loaded by a page: the program injects it into every window.
    for (const auto& script : files_ending(".js"))
        // The build's lists (of the commands, of the default settings) call nothing.
        EXPECT_TRUE(scripts_loaded.contains(script) || script == "host/page_bridge.js" || script == kCommandList ||
                    script == "shared/settings_defaults.js")
            << script << " is loaded by no page, so its commands go unchecked";
}

// The command a diagnostics button sends is passed on from a table: the scan by manifest finds it.
TEST(PageCommandsTest, ACommandNamedAnywhereInAPageIsFoundThroughTheManifest)
{
    EXPECT_EQ(named_commands("testButton('#reach', 'Probing…', 'waiting', 'probe_reachability');\n"
                             "const other = \"get_session\"; const word = 'not_a_command'; // get_settings\n"
                             "invoke(command); invoke(commands.test_popup); mycommands.restart_app;"),
              (std::set<std::string>{"get_session", "probe_reachability", "test_popup"}));
}

TEST(PageCommandsTest, TheScanFindsBothQuotesAndSkipsOtherCalls)
{
    EXPECT_EQ(invoked_commands("invoke('a_b', {}); invoke(\"c\"); invoke( 'd'); b.invoke(name); invokeAll('x')"),
              (std::set<std::string>{"a_b", "c", "d"}));
    EXPECT_EQ(loaded_scripts(R"(<script src="one.js" defer></script><script type="module" src="two.js">)"),
              (std::vector<std::string>{"one.js", "two.js"}));
    EXPECT_EQ(imported_modules("shared/a.js", "import { x } from './b.js';\nimport './c/d.js';\nimport y from 'z';"),
              (std::vector<std::string>{"shared/b.js", "shared/c/d.js"}));
}

}  // namespace
}  // namespace quendal
