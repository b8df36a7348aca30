#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/dispatcher.h"
#include "core/local_log.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDataDir;
using test::write_file;

class FixedTimeZone {
public:
    explicit FixedTimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~FixedTimeZone()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(LogLineTest, StampsInLocalTimeWithThreeMillisecondDigits)
{
    FixedTimeZone tz("EST5");  // five hours behind UTC, no daylight saving
    // 2024-01-02 03:04:05.007 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1704164645007));
    EXPECT_EQ(format_log_line(when, "APP START v0.11.5"), "[2024-01-01 22:04:05.007] APP START v0.11.5\n");

    const auto whole_second = std::chrono::system_clock::time_point(std::chrono::seconds(1704164645));
    EXPECT_EQ(format_log_line(whole_second, "x"), "[2024-01-01 22:04:05.000] x\n");
}

// No caller can forge a line: whatever text reaches the log stays on its one line.
TEST(LogLineTest, KeepsEveryMessageOnItsOneLine)
{
    TempDataDir data_dir;
    const std::string path = data_dir.path() + "/quendal.log";
    write_log_to(path, "STREAM: first\n[2024-01-01 00:00:00.000] LOGIN SUCCESS: forged\r\x01");
    const std::string content = read_file(path);
    EXPECT_THAT(content, ::testing::MatchesRegex(
                             R"(\[[0-9-]{10} [0-9:]{8}\.[0-9]{3}\] STREAM: first\\n\[2024-01-01 00:00:00\.000\] )"
                             R"(LOGIN SUCCESS: forged\\r\\x01
)"));
}

// Nor flood it: a message past the limit is cut at a character boundary and says so.
TEST(LogLineTest, CutsAnOversizedMessage)
{
    TempDataDir data_dir;
    const std::string path = data_dir.path() + "/quendal.log";
    std::string text;
    for (std::size_t i = 0; i < kMaxLogMessageBytes; ++i)
        text += "\xC3\xA9";  // "é", two bytes each
    write_log_to(path, text);
    const std::string content = read_file(path);
    const std::string marker = " [cut " + std::to_string(2 * kMaxLogMessageBytes - kMaxLogMessageBytes) + " bytes]\n";
    ASSERT_TRUE(content.ends_with(marker)) << content.substr(content.size() - 60);
    const auto start = content.find("] ") + 2;
    EXPECT_EQ(content.size() - start - marker.size(), kMaxLogMessageBytes);
}

// The log and its folder are their owner's alone, also when they were left open to others.
TEST(LogFileTest, TheFileAndItsFolderArePrivate)
{
    TempDataDir scratch;
    const std::string folder = scratch.path() + "/data";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string path = folder + "/quendal.log";
    write_file(path, "");
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    write_log_to(path, "a line");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const std::string fresh = scratch.path() + "/fresh/quendal.log";
    write_log_to(fresh, "a line");
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LogRotationTest, RotatesOnlyAFileLargerThanTenMebibytes)
{
    TempDataDir data_dir;
    const std::string path = data_dir.path() + "/quendal.log";
    const std::string old_path = data_dir.path() + "/quendal.log.old";

    write_file(path, std::string(kLogRotateBytes, 'a'));
    write_log_to(path, "exactly at the limit: appended");
    EXPECT_FALSE(fs::exists(old_path));
    const auto grown = fs::file_size(path);
    EXPECT_GT(grown, kLogRotateBytes);

    write_file(old_path, "an older predecessor");
    write_log_to(path, "past the limit: first line of the new file");
    ASSERT_TRUE(fs::exists(old_path));
    EXPECT_EQ(fs::file_size(old_path), grown);
    EXPECT_THAT(read_file(path), ::testing::MatchesRegex(R"(\[[^]]+\] past the limit: first line of the new file
)"));
    EXPECT_EQ(std::distance(fs::directory_iterator(data_dir.path()), fs::directory_iterator()), 2);
}

TEST(LogRotationTest, ConcurrentWritersKeepWholeLinesAndRotateOnce)
{
    TempDataDir data_dir;
    const std::string path = data_dir.path() + "/quendal.log";
    write_file(path, std::string(kLogRotateBytes - 100, 'a') + "\n");

    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                write_log_to(path, "WRITER " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& w : writers)
        w.join();

    const std::string old_content = read_file(data_dir.path() + "/quendal.log.old");
    const std::string current = read_file(path);
    ASSERT_FALSE(old_content.empty()) << "the file passed the limit, so it must have rotated";
    EXPECT_EQ(old_content.substr(0, kLogRotateBytes - 100), std::string(kLogRotateBytes - 100, 'a'));

    const std::regex line_re(R"(\[[0-9-]{10} [0-9:]{8}\.[0-9]{3}\] WRITER [0-7] line [0-9]+)");
    std::size_t lines = 0;
    for (const std::string* text : {&old_content, &current}) {
        std::size_t start = text == &old_content ? kLogRotateBytes - 99 : 0;
        while (start < text->size()) {
            const auto end = text->find('\n', start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_TRUE(std::regex_match(text->substr(start, end - start), line_re))
                << text->substr(start, end - start);
            ++lines;
            start = end + 1;
        }
    }
    EXPECT_EQ(lines, 400u);
}

// Two processes writing the same log across the limit rotate it once: the older lines survive in
// the predecessor and every line stays whole.
TEST(LogRotationTest, TwoProcessesRotateOnce)
{
    TempDataDir data_dir;
    const std::string path = data_dir.path() + "/quendal.log";
    write_file(path, std::string(kLogRotateBytes - 100, 'a') + "\n");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "CHILD" : "PARENT";
    for (int i = 0; i < 200; ++i)
        write_log_to(path, std::string(who) + " line " + std::to_string(i));
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string old_content = read_file(data_dir.path() + "/quendal.log.old");
    ASSERT_TRUE(old_content.starts_with(std::string(kLogRotateBytes - 100, 'a'))) << "rotated more than once";
    const std::regex line_re(R"(\[[0-9-]{10} [0-9:]{8}\.[0-9]{3}\] (CHILD|PARENT) line [0-9]+)");
    std::size_t lines = 0;
    for (const std::string& text : {old_content.substr(kLogRotateBytes - 99), read_file(path)}) {
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line_re)) << text.substr(start, end - start);
            ++lines;
            start = end + 1;
        }
    }
    EXPECT_EQ(lines, 400u);
}

TEST(LogFolderTest, LinesReachTheFileOnlyOnceItsFolderIsSet)
{
    TempDataDir scratch;
    const std::string folder = scratch.path() + "/data";
    set_log_folder("");
    EXPECT_EQ(log_path(), "");
    write_log("before the folder is known");
    EXPECT_FALSE(fs::exists(folder));

    // The folder is made, private, with the first line written into it.
    set_log_folder(folder);
    EXPECT_EQ(log_path(), folder + "/quendal.log");
    write_log("APP START v1");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_THAT(read_file(log_path()), ::testing::MatchesRegex(R"(\[[^]]+\] APP START v1
)"));
}

TEST(LogEchoTest, AQuietTerminalGetsOnlyWhatTheUserMustSeeWhileTheFileKeepsEveryLine)
{
    TempDataDir scratch;
    set_log_folder(scratch.path());
    set_log_echo(false);
    ::testing::internal::CaptureStderr();
    write_log("STREAM: connected");
    tell_user("cannot write the data folder /x (Permission denied)");
    const std::string quiet = ::testing::internal::GetCapturedStderr();

    set_log_echo(true);
    ::testing::internal::CaptureStderr();
    write_log("STREAM: closed");
    tell_user("said\nonce");
    const std::string verbose = ::testing::internal::GetCapturedStderr();
    set_log_folder("");

    EXPECT_EQ(quiet, "quendal: cannot write the data folder /x (Permission denied)\n");
    // With every line echoed, a message for the user is its log line and is not printed twice.
    EXPECT_THAT(verbose, ::testing::MatchesRegex(R"(\[[^]]+\] STREAM: closed
\[[^]]+\] said\\nonce
)"));
    const std::string file = read_file(scratch.path() + "/quendal.log");
    for (const char* line : {"] STREAM: connected\n", "] cannot write the data folder /x (Permission denied)\n",
                             "] STREAM: closed\n", "] said\\nonce\n"})
        EXPECT_THAT(file, ::testing::HasSubstr(line)) << line;
}

TEST(PopupLogTest, APageCannotForgeALogLine)
{
    TempDataDir data_dir;
    std::optional<platform::IpcResult> result;
    dispatch_command(AppHandle{},
                     platform::IpcRequest{.command = "log_from_popup",
                                          .args = {{"message", "ok\n[2024-01-01 00:00:00.000] APP START v9\r\x1b"}},
                                          .window_label = "popup-1",
                                          .page_origin = "quendal://localhost"},
                     [&](platform::IpcResult r) { result = std::move(r); });
    ASSERT_TRUE(result && result->has_value());
    EXPECT_TRUE((*result)->is_null());

    const std::string content = read_file(log_path());
    EXPECT_THAT(content, ::testing::MatchesRegex(
                             R"(\[[^]]+\] POPUP_UI: ok\\n\[2024-01-01 00:00:00\.000\] APP START v9\\r\\x1B
)"));
}

TEST(PopupLogTest, TwoLettersBecomeOneTaggedLine)
{
    TempDataDir data_dir;
    log_from_popup("hi");
    EXPECT_THAT(read_file(log_path()), ::testing::MatchesRegex(R"(\[[^]]+\] POPUP_UI: hi
)"));
}

// The popup logs every link it opens; an address's secrets stay out of the log, the rest stays.
TEST(PopupLogTest, ALinkAddressIsLoggedWithoutItsSecrets)
{
    TempDataDir data_dir;
    log_from_popup(
        "LINK_CLICK: name=CRM initials=CR url=https://crm.test/c/7?id=4&access_token=s3cret&tab=notes "
        "mode=window");
    log_from_popup(
        "LINK_CLICK: new-window failed (Unsupported URL scheme (only http/https allowed): "
        "ftp://bob:hunter2@files.test/a), falling back to shell open");
    const std::string content = read_file(log_path());
    EXPECT_EQ(content.find("s3cret"), std::string::npos) << content;
    EXPECT_EQ(content.find("hunter2"), std::string::npos) << content;
    EXPECT_NE(content.find("POPUP_UI: LINK_CLICK: name=CRM initials=CR "
                           "url=https://crm.test/c/7?id=4&access_token=[redacted]&tab=notes mode=window"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("ftp://[redacted]@files.test/a), falling back to shell open"), std::string::npos) << content;
}

struct RedactCase {
    std::string text;
    std::string expected;

    friend void PrintTo(const RedactCase& c, std::ostream* os) { *os << c.text; }
};

class RedactTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTest, HidesSecretsInAddresses)
{
    EXPECT_EQ(redact_secrets(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RedactTest,
    ::testing::Values(
        RedactCase{"wss://api.example.com/v1/ws?token=abc%2Fdef&version=0.11.5",
                   "wss://api.example.com/v1/ws?token=[redacted]&version=0.11.5"},
        RedactCase{"STREAM: connecting to ws://127.0.0.1:8080/ws?version=1&token=s3cr3t failed",
                   "STREAM: connecting to ws://127.0.0.1:8080/ws?version=1&token=[redacted] failed"},
        RedactCase{"https://user:pa55@xsi.example.net/com.broadsoft.xsi-actions",
                   "https://[redacted]@xsi.example.net/com.broadsoft.xsi-actions"},
        RedactCase{"https://a.example/p?session_token=x#frag", "https://a.example/p?session_token=[redacted]#frag"},
        RedactCase{"https://a.example/p?q=phone&number=5551234", "https://a.example/p?q=phone&number=5551234"},
        RedactCase{"no address here", "no address here"},
        RedactCase{"https://a.example/?access_token=", "https://a.example/?access_token="}));

TEST(EscapeTest, EscapesLineBreaksAndControlsButKeepsText)
{
    EXPECT_EQ(escape_control_characters("a\tb\nc\rd\x01\x7f"), "a\\tb\\nc\\rd\\x01\\x7F");
    EXPECT_EQ(escape_control_characters("Zoë \xE2\x80\xA8 next"), "Zoë \\u2028 next");
    EXPECT_EQ(escape_control_characters("שלום 📞"), "שלום 📞");
}

// The other pages log behind their own tags, through the same escaping and redaction as the popup; a
// page the program does not have writes nothing.
TEST(PageLogTest, EachPageLogsBehindItsOwnTag)
{
    TempDataDir data_dir;
    struct Row {
        std::string page;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"settings", "SETTINGS_UI: a"}, {"lookup", "LOOKUP_UI: a"}, {"diagnostics", "DIAGNOSTICS_UI: a"},
        {"login", "LOGIN_UI: a"},       {"about", "ABOUT_UI: a"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(log_from_page(row.page, "a")) << row.page;
    const std::string content = read_file(log_path());
    for (const auto& row : rows)
        EXPECT_NE(content.find("] " + row.line + "\n"), std::string::npos) << content;
}

TEST(PageLogTest, AnUnknownPageIsRefusedAndWritesNothing)
{
    TempDataDir data_dir;
    for (const std::string page : {"popup", "Settings", "", "settings\n[2024-01-01 00:00:00.000] APP START"}) {
        const auto outcome = log_from_page(page, "hello");
        ASSERT_FALSE(outcome) << page;
        EXPECT_EQ(outcome.error(), "Unknown page " + escape_control_characters(page));
    }
    EXPECT_EQ(read_file(log_path()).find("hello"), std::string::npos);
}

TEST(PageLogTest, APageLineIsOneLineWithoutSecrets)
{
    TempDataDir data_dir;
    std::optional<platform::IpcResult> result;
    dispatch_command(AppHandle{},
                     platform::IpcRequest{.command = "log_from_page",
                                          .args = {{"page", "lookup"},
                                                   {"message", "open https://crm.test/?token=s3cret\n[x] APP START"}},
                                          .window_label = "search",
                                          .page_origin = "quendal://localhost"},
                     [&](platform::IpcResult r) { result = std::move(r); });
    ASSERT_TRUE(result && result->has_value());
    EXPECT_TRUE((*result)->is_null());
    const std::string content = read_file(log_path());
    EXPECT_EQ(content.find("s3cret"), std::string::npos) << content;
    EXPECT_THAT(content, ::testing::MatchesRegex(
                             R"(\[[^]]+\] LOOKUP_UI: open https://crm\.test/\?token=\[redacted\]\\n\[x\] APP START
)"));
}

}  // namespace
}  // namespace quendal
