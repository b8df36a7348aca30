/*
 * Builds the path and text of the desktop entry that starts the program at sign-in; it only
 * returns strings and writes no file. The executable path is escaped before it enters the text.
 */
#include "platform/linux/xdg_autostart.h"

#include <cstdlib>

#include "context/identity.h"

namespace quendal::platform {

std::string autostart_entry_path()
{
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored. With no usable HOME either, the result is relative to
    // the working directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/autostart/" + std::string(kPackageName) + ".desktop";
}

std::string desktop_exec_argument(const std::string& text)
{
    // Inside double quotes the Exec key reserves '"', '`', '$' and '\'; '%' starts a field code
    // everywhere. The key's value is itself a string, whose escapes double every backslash again.
    bool needs_quotes = text.empty();
    std::string quoted;
    for (char c : text) {
        switch (c) {
            case '"':
            case '`':
            case '$':
            case '\\':
                needs_quotes = true;
                // Writes two backslashes, which string unescaping reduces to one, leaving a quoted
                // escape: $ becomes \\$ in the file. A backslash becomes four, then two, then one.
                quoted += "\\\\";
                if (c == '\\')
                    quoted += "\\\\";
                else
                    quoted += c;
                break;
            case '%':
                // Doubling needs no quotes: "100%" becomes "100%%".
                quoted += "%%";
                break;
            case ' ':
            case '\t':
            case '\'':
            case '>':
            case '<':
            case '~':
            case '|':
            case '&':
            case ';':
            case '*':
            case '?':
            case '#':
            case '(':
            case ')':
            case '=':
                // These characters only need the surrounding quotes, so "/opt/my app" gains quotes
                // and no backslash.
                needs_quotes = true;
                quoted += c;
                break;
            case '\n':
                needs_quotes = true;
                // Written as a backslash and the letter n, because a real line break would end the
                // key.
                quoted += "\\n";
                break;
            default:
                quoted += c;
        }
    }
    // Empty text becomes a pair of quotes, so it still counts as an argument.
    return needs_quotes ? "\"" + quoted + "\"" : quoted;
}

std::string autostart_entry_text(const std::string& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(kProductName) +
           "\n"
           "Exec=" +
           desktop_exec_argument(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace quendal::platform
