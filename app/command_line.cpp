/*
 * Turns the argument list into either a start request or a finished answer with its text and exit
 * code. One table drives the work: its names go to the Qt parser, its texts to the help, and its
 * `apply` functions run for the options that were set. Parse errors are dealt with first, then the
 * link, then leftover arguments and only then the options, so `--help` with a stray argument is
 * refused. Nothing is printed here and the process is not ended; the caller does both from the
 * outcome.
 */
#include "app/command_line.h"

#include <functional>
#include <optional>

#include <QCommandLineParser>
#include <QStringList>

#include "calldata/dial_target.h"
#include "context/identity.h"

namespace quendal {

namespace {

constexpr std::string_view kUsageLine = "Usage: quendal [options]";

// One option of the command line. `apply` changes the start request, or answers the command line
// without a start. A new option is one more entry of `options()`.
struct OptionEntry {
    QStringList names;
    std::string_view help_names;
    std::string_view description;
    // An empty result lets the next set option run; a value ends the reading and becomes the
    // outcome.
    std::function<std::optional<CommandLineExit>(StartRequest&, const EngineVersions&)> apply;
};

CommandLineExit refusal(const std::string& error);

CommandLineExit answer(std::string text)
{
    return CommandLineExit{.code = 0, .text = std::move(text), .to_error_stream = false};
}

std::string version_text(const EngineVersions& engine)
{
    return std::string(kPackageName) + " " + std::string(kVersion) + "\nQt WebEngine " + engine.qt + " (Chromium " +
           engine.chromium + ")\n";
}

// An action handed to the running instance; one per command line.
OptionEntry call_verb_option(std::string_view verb, std::string_view help_name, std::string_view description)
{
    // The lambda keeps the view, not a copy, so `verb` must outlive the table; the literals passed
    // in `options()` do.
    return OptionEntry{
        {QString::fromUtf8(verb.data(), static_cast<qsizetype>(verb.size()))},
        help_name,
        description,
        [verb](StartRequest& request, const EngineVersions&) -> std::optional<CommandLineExit> {
            // Options are applied in table order, so `--resume --hold` sets hold first and is
            // refused with "only one of --hold and --resume at a time". The same verb given twice
            // is applied once and passes.
            if (request.call_verb)
                return refusal("only one of --" + *request.call_verb + " and --" + std::string(verb) + " at a time");
            request.call_verb = std::string(verb);
            return std::nullopt;
        }};
}

const std::vector<OptionEntry>& options()
{
    // Built on the first call and shared by the parser and the help. The order counts: help stands
    // first, so `--version --help` prints the help.
    static const std::vector<OptionEntry> table{
        {{"h", "help"},
         "-h, --help",
         "Print this help and exit.",
         [](StartRequest&, const EngineVersions&) -> std::optional<CommandLineExit> { return answer(help_text()); }},
        {{"version"},
         "--version",
         "Print the version and the web engine's Chromium version, then exit.",
         [](StartRequest&, const EngineVersions& engine) -> std::optional<CommandLineExit> {
             return answer(version_text(engine));
         }},
        call_verb_option("answer", "--answer", "Answer the newest ringing call in the running Quendal."),
        call_verb_option("decline", "--decline", "Decline the newest ringing call."),
        call_verb_option("hang-up", "--hang-up", "Hang up the call in progress."),
        call_verb_option("hold", "--hold", "Put the call in progress on hold."),
        call_verb_option("resume", "--resume", "Take the call in progress off hold."),
        call_verb_option("lookup", "--lookup", "Open the contact lookup of the running Quendal."),
        {{"verbose"},
         "--verbose",
         "Print every log line to the terminal too, not only warnings and errors.",
         [](StartRequest& request, const EngineVersions&) -> std::optional<CommandLineExit> {
             request.verbose = true;
             return std::nullopt;
         }},
    };
    return table;
}

CommandLineExit refusal(const std::string& error)
{
    return CommandLineExit{
        .code = kExitUsage,
        .text = "quendal: " + error + "\n" + std::string(kUsageLine) + "\nTry 'quendal --help' for more information.\n",
        .to_error_stream = true};
}

}  // namespace

std::string help_text()
{
    std::string text = std::string(kUsageLine) + "\n\n" + std::string(kProductName) +
                       " pops the caller's details when a call rings on your line. It runs in the\n"
                       "background with a tray icon; starting it again while it runs hands over to the\n"
                       "running one, which also carries out the call actions below (bind them to keys).\n\n"
                       "  quendal tel:+442079460958   (or a callto: or sip: link) asks the running program\n"
                       "      to call the number from your own phone, after you confirm it in its window.\n"
                       "\nOptions:\n";
    for (const OptionEntry& option : options()) {
        std::string names(option.help_names);
        // Pads to 16 characters but keeps at least two spaces: `-h, --help` has 10 and grows to
        // 16, while a name of 15 would get 17 and push its description right.
        names.resize(std::max<std::size_t>(names.size() + 2, 16), ' ');
        text += "  " + names + std::string(option.description) + "\n";
    }
    // The exit codes are plain text here, so a change of `kExitUsage` or `kExitCannotRun` needs
    // the same change in this list.
    text +=
        "\nFiles:\n"
        "  $XDG_DATA_HOME/" +
        std::string(kIdentifier) + "/ (by default ~/.local/share/" + std::string(kIdentifier) +
        "/)\n"
        "      settings.json, session.json, the log quendal.log and the web engine's data (webengine/)\n"
        "\nExit status:\n"
        "  0    ended normally, or another instance of the program already runs\n"
        "  1    no graphical display, the program could not set itself up, or a link was not dialled;\n"
        "       for a call action: no running instance, nobody signed in, no call that fits, or the\n"
        "       request failed\n"
        "  2    an unknown option or argument\n"
        "  101  the program could not be built (its context or its windows)\n";
    return text;
}

CommandLineOutcome read_command_line(const std::vector<std::string>& arguments, const EngineVersions& engine)
{
    QCommandLineParser parser;
    // Makes `-verbose` mean `--verbose` instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionEntry& option : options())
        parser.addOption(QCommandLineOption(option.names));

    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromLocal8Bit(argument.data(), static_cast<qsizetype>(argument.size()));
    // The parser takes the first element as the program's name and expects at least that one.
    if (list.isEmpty())
        list << QStringLiteral("quendal");
    // `parse()` only reports an error, where `process()` would print it and end the program
    // itself.
    if (!parser.parse(list))
        return refusal(parser.errorText().toStdString());
    StartRequest request;
    QStringList extra = parser.positionalArguments();
    // The desktop starts "quendal %u" with the link a user clicked; only the schemes the program dials.
    if (extra.size() == 1 && has_dial_scheme(extra.first().toStdString()))
        request.dial_link = extra.takeFirst().toStdString();
    // A link that was taken has left the list. Two links fail the size test above, so neither is
    // taken and the first is named in the refusal.
    if (!extra.isEmpty())
        return refusal("unexpected argument '" + extra.first().toStdString() + "'");

    for (const OptionEntry& option : options()) {
        // Qt finds an option by any of its names, so asking for "h" also covers `--help`.
        if (!parser.isSet(option.names.first()))
            continue;
        if (auto exit = option.apply(request, engine))
            return *exit;
    }
    return request;
}

}  // namespace quendal
