#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quendal {

// Exit codes the program ends with, as its help lists them.
// No display to run on, or a start that could not go on (the text says why).
inline constexpr int kExitCannotRun = 1;
inline constexpr int kExitUsage = 2;

// What a start asks of the program once its command line is read.
struct StartRequest {
    // Every log line goes to the terminal too, not only warnings and errors.
    bool verbose = false;
    // A tel:, callto: or sip: link to dial, given as the one argument (the desktop's "quendal %u").
    std::optional<std::string> dial_link;
    // An action for the running instance ("answer", "hang-up", "lookup", ...): this process hands it
    // over, waits for the outcome and ends.
    std::optional<std::string> call_verb;
};

// A command line answered without starting the program: what to print and the exit code.
struct CommandLineExit {
    int code = 0;
    std::string text;              // ends with a line end
    bool to_error_stream = false;  // usage errors go to standard error, answers to standard output
};

using CommandLineOutcome = std::variant<StartRequest, CommandLineExit>;

// What the answers name besides the program's own version.
struct EngineVersions {
    std::string qt;        // the Qt WebEngine release
    std::string chromium;  // the Chromium release inside it
};

// Reads the program's arguments (the first one is the program's name): a start with its options and
// at most one tel:, callto: or sip: link, or the help, the version or a refusal of an unknown option
// or any other argument (exit 2 with the usage line).
CommandLineOutcome read_command_line(const std::vector<std::string>& arguments, const EngineVersions& engine);

// The text `--help` prints: usage, options, where the files are and the exit codes.
std::string help_text();

}  // namespace quendal
