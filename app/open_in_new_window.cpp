#include "app/open_in_new_window.h"

#include <QString>

#include "calldata/open_links.h"
#include "core/local_log.h"
#include "core/text.h"
#include "platform/system.h"

namespace quendal {

namespace {

std::expected<void, std::string> fall_back(AppHandle app, const std::string& url, const std::string& line)
{
    write_log(line);
    return shell_open_url(app, url);
}

}  // namespace

std::expected<std::string, std::string> browser_program_from_template(std::string_view command)
{
    if (!command.empty() && command.front() == '"') {
        const std::string_view rest = command.substr(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    // Words are separated by white space in the Unicode sense.
    const QString text = QString::fromUtf8(command.data(), static_cast<qsizetype>(command.size()));
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start == text.size())
        return std::unexpected(std::string("Empty command template"));
    qsizetype end = start;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return text.mid(start, end - start).toStdString();
}

std::string new_window_switch(std::string_view program)
{
    const std::string lower = ascii_lower(program);
    for (const char* family : {"firefox", "librewolf", "waterfox"}) {
        if (lower.find(family) != std::string::npos)
            return "-new-window";
    }
    return "--new-window";
}

std::expected<void, std::string> open_in_new_window(AppHandle app, const std::string& url)
{
    // A link may carry a token in its query: the log gets the scrubbed form.
    const std::string logged = redact_secrets(url);
    write_log("OPEN_NEW_WINDOW: url=" + logged);

    const std::string lower = ascii_lower(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
        return std::unexpected("Unsupported URL scheme (only http/https allowed): " + url);

    const auto command = app.system->default_browser_command();
    const auto program = command ? browser_program_from_template(*command)
                                 : std::expected<std::string, std::string>(std::unexpected(command.error()));
    if (!program) {
        return fall_back(
            app, url,
            "OPEN_NEW_WINDOW: default-browser detection failed (" + program.error() + "), falling back to shell open");
    }

    const std::string flag = new_window_switch(*program);
    write_log("OPEN_NEW_WINDOW: exe=" + *program + " flag=" + flag);
    if (auto started = app.system->start_detached(*program, {flag, url}); !started) {
        return fall_back(app, url,
                         "OPEN_NEW_WINDOW: spawn failed (" + started.error() + "), falling back to shell open");
    }
    return {};
}

}  // namespace quendal
