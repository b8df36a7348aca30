/*
 * Checks how the program's arguments turn into one of two outcomes: a StartRequest with its
 * options, or a CommandLineExit with text, exit code and output stream. read_command_line returns
 * the outcome as a variant and prints nothing itself, so the tests look at values and need no
 * process. Further tests tie the help text to the manual page, so that an option or exit code
 * added to one has to appear in the other. The last group covers links passed on for dialling.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/command_line.h"
#include "context/identity.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixed versions are passed in, so the expected version text does not depend on the web engine
// installed.
const EngineVersions kEngine{.qt = "6.4.2", .chromium = "102.0.5005.177"};

// One row: the arguments after the program's name, and what the command line comes to.
struct CommandLineCase {
    // For a row that starts the program, the fields after verbose are not looked at. For one that
    // exits, verbose is not looked at.
    const char* name;
    std::vector<std::string> arguments;
    bool starts;
    bool verbose;
    int code;
    bool to_error_stream;
    std::string text_start;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, StartsOrAnswersWithTheRightTextAndCode)
{
    const CommandLineCase& c = GetParam();
    // The first argument is the program's own path and is not read as an option. The usage text
    // names plain "quendal" all the same.
    std::vector<std::string> arguments{"/usr/lib/quendal/quendal"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandLineOutcome outcome = read_command_line(arguments, kEngine);
    if (c.starts) {
        // The message is evaluated when the assertion fails, and then the variant does hold a
        // CommandLineExit. Evaluated on success, this std::get would throw.
        ASSERT_TRUE(std::holds_alternative<StartRequest>(outcome)) << std::get<CommandLineExit>(outcome).text;
        EXPECT_EQ(std::get<StartRequest>(outcome).verbose, c.verbose);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome));
    const auto& exit = std::get<CommandLineExit>(outcome);
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(exit.to_error_stream, c.to_error_stream);
    EXPECT_THAT(exit.text, StartsWith(c.text_start));
    EXPECT_TRUE(exit.text.ends_with('\n')) << exit.text;
    // A usage error puts its own message first and the usage text after it, hence the newline
    // before "Usage". The help output starts with that text directly and exits with 0.
    if (c.code == kExitUsage) {
        EXPECT_THAT(exit.text, HasSubstr("\nUsage: quendal [options]\n"));
    }
}

// A word after a single dash is read as one long option, not as a bundle of letters: "-verbose"
// works, and "-platform" is reported as 'platform'. That option belongs to Qt, yet it is refused
// like other unknown ones. After "--" the options have ended, so "--help" there is a stray
// argument and shows no help.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, true, false, 0, false, ""},
        CommandLineCase{"Verbose", {"--verbose"}, true, true, 0, false, ""},
        CommandLineCase{"VerboseWithOneDash", {"-verbose"}, true, true, 0, false, ""},
        CommandLineCase{"Help", {"--help"}, false, false, 0, false, "Usage: quendal [options]\n"},
        CommandLineCase{"ShortHelp", {"-h"}, false, false, 0, false, "Usage: quendal [options]\n"},
        CommandLineCase{"HelpBeforeVerbose", {"--verbose", "--help"}, false, false, 0, false, "Usage: quendal"},
        CommandLineCase{"Version", {"--version"}, false, false, 0, false, "quendal " + std::string(kVersion) + "\n"},
        CommandLineCase{"UnknownLongOption", {"--bogus"}, false, false, 2, true, "quendal: Unknown option 'bogus'."},
        CommandLineCase{"UnknownShortOption", {"-x"}, false, false, 2, true, "quendal: Unknown option 'x'."},
        CommandLineCase{"ValueForAFlag", {"--verbose=yes"}, false, false, 2, true, "quendal: "},
        CommandLineCase{"StrayArgument", {"extra"}, false, false, 2, true, "quendal: unexpected argument 'extra'\n"},
        CommandLineCase{"ArgumentAfterTheOptionsEnd",
                        {"--", "--help"},
                        false,
                        false,
                        2,
                        true,
                        "quendal: unexpected argument '--help'\n"},
        CommandLineCase{"QtsOwnPlatformOption",
                        {"-platform", "xcb"},
                        false,
                        false,
                        2,
                        true,
                        "quendal: Unknown option 'platform'."}),
    [](const auto& info) { return std::string(info.param.name); });

// Each action for the running instance is one option; two at once are refused.
TEST(CommandLineCallVerbTest, EachActionIsOneOptionAndOnlyOneAtATime)
{
    for (const std::string verb : {"answer", "decline", "hang-up", "hold", "resume", "lookup"}) {
        const auto outcome = read_command_line({"quendal", "--" + verb}, kEngine);
        ASSERT_TRUE(std::holds_alternative<StartRequest>(outcome)) << verb;
        // The verb is stored without its dashes, spelled as on the command line, including the
        // hyphen in "hang-up".
        EXPECT_EQ(std::get<StartRequest>(outcome).call_verb, verb);
        // The space after the option keeps a longer option that merely begins with the same
        // letters from satisfying the check.
        EXPECT_THAT(help_text(), HasSubstr("  --" + verb + " ")) << verb;
    }
    const auto plain = read_command_line({"quendal", "--verbose"}, kEngine);
    EXPECT_EQ(std::get<StartRequest>(plain).call_verb, std::nullopt);

    const auto two = read_command_line({"quendal", "--hold", "--answer"}, kEngine);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(two));
    EXPECT_EQ(std::get<CommandLineExit>(two).code, kExitUsage);
    // The message does not follow the order of the arguments: --hold was given first, but --answer
    // is named first.
    EXPECT_THAT(std::get<CommandLineExit>(two).text,
                StartsWith("quendal: only one of --answer and --hold at a time\n"));
}

TEST(CommandLineHelpTest, NamesEveryOptionTheFilesAndTheExitCodes)
{
    const std::string help = help_text();
    // The exit codes are searched with the spaces around them, so a digit inside some other word
    // or number does not count.
    for (const char* part : {"-h, --help", "--version", "--verbose", "~/.local/share/com.halverin.quendal/",
                             "quendal.log", "webengine/", "Exit status:", "  0 ", "  1 ", "  2 ", "  101 "})
        EXPECT_THAT(help, HasSubstr(part)) << part;
}

TEST(CommandLineHelpTest, TheManualPageNamesTheSameOptionsAndExitCodes)
{
    // QUENDAL_SOURCE_DIR must be defined as a string literal, because it is joined to the path by
    // placing the two side by side.
    const std::string manual = test::read_file(QUENDAL_SOURCE_DIR "/packaging/quendal.1");
    ASSERT_FALSE(manual.empty());
    // Kept in a named variable because the regex iterators below point into this string. A
    // temporary would be gone before the first match is read.
    const std::string help = help_text();
    const std::regex option("--([a-z-]+)");
    int options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
        ++options;
        // The manual writes hyphens as "\-". For "--hang-up" the captured name is "hang-up", this
        // line gives "\-\-hang-up", and the replacement after it turns that into "\-\-hang\-up".
        std::string escaped = "\\-\\-" + (*it)[1].str();
        escaped = std::regex_replace(escaped, std::regex("([a-z])-([a-z])"), "$1\\-$2");
        EXPECT_THAT(manual, HasSubstr(escaped)) << (*it)[0];
    }
    // Guards the loop itself: if the pattern found nothing in the help text, the loop would check
    // nothing and the test would pass.
    EXPECT_GE(options, 3);
    for (const char* code : {".B 0\n", ".B 1\n", ".B 2\n", ".B 101\n"})
        EXPECT_THAT(manual, HasSubstr(code)) << code;
    EXPECT_THAT(manual, HasSubstr("webengine/"));
}

TEST(CommandLineVersionTest, NamesTheProgramAndTheWebEnginesChromium)
{
    const auto outcome = read_command_line({"quendal", "--version"}, kEngine);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome));
    // Compared as a whole, so extra lines or a missing final newline would fail as well.
    EXPECT_EQ(std::get<CommandLineExit>(outcome).text,
              "quendal " + std::string(kVersion) + "\nQt WebEngine 6.4.2 (Chromium 102.0.5005.177)\n");
}

}  // namespace
}  // namespace quendal

namespace quendal {
namespace {

// The desktop starts "quendal %u" with the link the user clicked: one argument of the three schemes
// the program dials is a link to hand on; any other argument is still refused.
TEST(CommandLineLinkTest, TakesOneTelCalltoOrSipLinkAndNothingElse)
{
    // "TEL:1088" shows that the scheme is accepted in upper case. The link with spaces and a
    // semicolon shows that the text is handed on exactly as it came, as one argument, without
    // being split or cleaned here.
    for (const std::string link :
         {"tel:+442079460958", "callto://+15551234567", "sip:bob@example.com", "TEL:1088", "tel:;rm -rf ~"}) {
        const auto outcome = read_command_line({"quendal", link}, kEngine);
        ASSERT_TRUE(std::holds_alternative<StartRequest>(outcome)) << link;
        EXPECT_EQ(std::get<StartRequest>(outcome).dial_link, link);
    }
    // A link may stand next to an option: the request still starts the program and keeps the
    // verbose flag.
    const auto verbose = read_command_line({"quendal", "--verbose", "tel:1088"}, kEngine);
    ASSERT_TRUE(std::holds_alternative<StartRequest>(verbose));
    EXPECT_TRUE(std::get<StartRequest>(verbose).verbose);

    // "sips:" is refused although it begins like "sip", so the scheme is compared as a whole. In
    // the last row both links would be accepted alone, but two at once are a usage error.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"quendal", "https://example.com/"},
                                                    {"quendal", "sips:bob@example.com"},
                                                    {"quendal", "file:///etc/passwd"},
                                                    {"quendal", "tel:1088", "tel:1089"}}) {
        const auto outcome = read_command_line(refused, kEngine);
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(outcome)) << refused[1];
        EXPECT_EQ(std::get<CommandLineExit>(outcome).code, kExitUsage) << refused[1];
        EXPECT_THAT(std::get<CommandLineExit>(outcome).text, StartsWith("quendal: unexpected argument '"));
    }
    // Without a link the field is empty, not an empty string, so a plain start can be told from a
    // request to dial.
    EXPECT_EQ(std::get<StartRequest>(read_command_line({"quendal"}, kEngine)).dial_link, std::nullopt);
}

}  // namespace
}  // namespace quendal
