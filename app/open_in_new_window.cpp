/*
 * Opens a web address in a new window of the default browser by rewriting the browser's own
 * command template. `template_words` splits the template, `browser_launch` puts the switch and the
 * address in their places, and `open_in_new_window` starts the result. When no browser command is
 * found, the template is empty or the start fails, control goes to `fall_back`, whose result is
 * then the result of the whole call. The address checks come before all of this, so a refused
 * address does not reach the fallback either.
 */
#include "app/open_in_new_window.h"

#include <optional>
#include <utility>

#include <QString>

#include "calldata/open_links.h"
#include "context/link_address.h"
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

std::string new_window_switch(std::string_view program)
{
    const std::string lower = ascii_lower(program);
    for (const char* family : {"firefox", "librewolf", "waterfox"}) {
        if (lower.find(family) != std::string::npos)
            return "-new-window";
    }
    return "--new-window";
}

namespace {

struct TemplateWord {
    std::string text;
    // Set when any part of the word stood in quotes. Such a word is taken literally: a quoted "%u"
    // is no field code and its "%%" stays as it is.
    bool quoted = false;
};

std::vector<TemplateWord> template_words(std::string_view command)
{
    std::vector<TemplateWord> words;
    // Empty between words, which tells "no word yet" from a word without characters: a bare pair
    // of quotes still yields an empty argument. A quote opens a word before `in_quotes` is set, so
    // the quoted branch can rely on there being one.
    std::optional<TemplateWord> word;
    bool in_quotes = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (in_quotes) {
            // A backslash as the very last character has nothing to escape and is kept as text.
            if (c == '\\' && i + 1 < command.size())
                word->text += command[++i];
            else if (c == '"')
                in_quotes = false;
            else
                word->text += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // The exchange resets `word` to empty; moving from the optional alone would leave it
            // holding a moved-from word.
            if (word)
                words.push_back(std::move(*std::exchange(word, std::nullopt)));
            continue;
        }
        if (!word)
            word.emplace();
        if (c == '"') {
            in_quotes = true;
            word->quoted = true;
        } else {
            word->text += c;
        }
    }
    // Takes the last word, which no blank follows, and also one whose closing quote is missing.
    if (word)
        words.push_back(std::move(*word));
    return words;
}

bool is_field_code(const TemplateWord& word)
{
    return !word.quoted && word.text.size() == 2 && word.text[0] == '%' && word.text[1] != '%';
}

bool is_address_field(const TemplateWord& word)
{
    return is_field_code(word) && std::string_view("uUfF").find(word.text[1]) != std::string_view::npos;
}

std::string unescape_percent(std::string text)
{
    // The search resumes behind the kept percent sign, so "%%%%" becomes "%%" and does not shrink
    // further to "%".
    for (std::size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1))
        text.erase(at, 1);
    return text;
}

}  // namespace

std::expected<BrowserLaunch, std::string> browser_launch(std::string_view command, const std::string& url)
{
    const std::vector<TemplateWord> words = template_words(command);
    if (words.empty())
        return std::unexpected(std::string("Empty command template"));
    const std::string flag = new_window_switch(command);

    std::vector<std::string> line;
    bool placed = false;
    for (const TemplateWord& word : words) {
        if (!is_field_code(word)) {
            line.push_back(word.quoted ? word.text : unescape_percent(word.text));
            continue;
        }
        // The address goes in once: a second address field is dropped like the other field codes.
        if (placed || !is_address_field(word))
            continue;
        placed = true;
        // flatpak forwards what stands between "@@u" and "@@" as addresses: the switch goes before.
        if (!line.empty() && (line.back() == "@@u" || line.back() == "@@")) {
            // For "flatpak run app @@u %u @@" the switch is inserted before the last word, giving
            // run, app, switch, "@@u", address; the closing "@@" follows as an ordinary word.
            line.insert(line.end() - 1, flag);
            line.push_back(url);
        } else {
            line.push_back(flag);
            line.push_back(url);
        }
    }
    if (!placed) {
        line.push_back(flag);
        line.push_back(url);
    }
    BrowserLaunch launch;
    // The switch and the address have been added on either path, so the line is not empty and
    // `front` is valid.
    launch.program = line.front();
    launch.args.assign(line.begin() + 1, line.end());
    return launch;
}

std::expected<void, std::string> open_in_new_window(AppHandle app, const std::string& url)
{
    // A CRM link carries session ids and tokens anywhere in its path, query or fragment.
    write_log("OPEN_NEW_WINDOW: url=" + address_for_log(url));

    const std::string lower = ascii_lower(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
        return std::unexpected("Unsupported URL scheme (only http/https allowed): " + url);
    // The same check as every other road that opens an address; a web address passes unchanged.
    if (const auto checked = address_to_open(url); !checked)
        return std::unexpected("Cannot open the address: " + checked.error());

    // A failed lookup is turned into the same result type as a failed `browser_launch`, so the one
    // check below covers both and logs whichever error it was.
    const auto command = app.system->default_browser_command();
    const auto launch = command ? browser_launch(*command, url)
                                : std::expected<BrowserLaunch, std::string>(std::unexpected(command.error()));
    if (!launch) {
        return fall_back(
            app, url,
            "OPEN_NEW_WINDOW: default-browser detection failed (" + launch.error() + "), falling back to shell open");
    }

    const std::string flag = new_window_switch(*command);
    write_log("OPEN_NEW_WINDOW: exe=" + launch->program + " flag=" + flag);
    if (auto started = app.system->start_detached(launch->program, launch->args); !started) {
        return fall_back(app, url,
                         "OPEN_NEW_WINDOW: spawn failed (" + started.error() + "), falling back to shell open");
    }
    return {};
}

}  // namespace quendal
