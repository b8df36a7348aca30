/*
 * Points the local log at a temporary folder while an object lives, and reads quendal.log back
 * whole or as messages picked by prefix.
 */
#include "tests/support/temp_data_dir.h"

#include <filesystem>
#include <sstream>

#include "core/local_log.h"

namespace quendal::test {

// Reads the old log path before the body redirects the log; afterwards it could no longer be asked
// for.
TempDataDir::TempDataDir() : previous_log_(log_path())
{
    set_log_folder(path());
}

TempDataDir::~TempDataDir()
{
    set_log_folder(previous_log_.empty() ? std::string() : std::filesystem::path(previous_log_).parent_path().string());
}

std::string TempDataDir::path() const
{
    return dir_.path().toStdString();
}

std::string TempDataDir::log() const
{
    return read_file(path() + "/quendal.log");
}

std::vector<std::string> log_messages(const std::string& data_dir, std::string_view prefix)
{
    std::vector<std::string> messages;
    std::istringstream lines(read_file(data_dir + "/quendal.log"));
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find("] ");
        // For "[x] sent 3" and the prefix "sent", start is 2 and the comparison begins at 4.
        if (start != std::string::npos && line.compare(start + 2, prefix.size(), prefix) == 0)
            messages.push_back(line.substr(start + 2));
    }
    return messages;
}

}  // namespace quendal::test
