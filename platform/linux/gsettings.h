#pragma once

#include <expected>
#include <string>

#include <QStringList>

namespace quendal::platform {

struct GsettingsAnswer {
    int exit_code = 0;
    std::string out;
    std::string err;
};

// Runs gsettings with an argument vector and waits for it (it reads and writes the user's settings
// backend and ends at once).
std::expected<GsettingsAnswer, std::string> run_gsettings(const QStringList& args);

}  // namespace quendal::platform
