#include "tests/support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quendal::test {

TempHome::TempHome()
{
    if (const char* h = std::getenv("HOME")) {
        had_home_ = true;
        old_home_ = h;
    }
    if (const char* x = std::getenv("XDG_DATA_HOME")) {
        had_xdg_ = true;
        old_xdg_ = x;
    }
    ::setenv("HOME", path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
}

TempHome::~TempHome()
{
    if (had_home_)
        ::setenv("HOME", old_home_.c_str(), 1);
    else
        ::unsetenv("HOME");
    if (had_xdg_)
        ::setenv("XDG_DATA_HOME", old_xdg_.c_str(), 1);
}

std::string TempHome::path() const
{
    return dir_.path().toStdString();
}

std::string TempHome::data_dir() const
{
    return path() + "/.local/share/com.halverin.quendal";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> log_messages(const TempHome& home, std::string_view prefix)
{
    std::vector<std::string> messages;
    std::istringstream lines(read_file(home.data_dir() + "/quendal.log"));
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find("] ");
        if (start != std::string::npos && line.compare(start + 2, prefix.size(), prefix) == 0)
            messages.push_back(line.substr(start + 2));
    }
    return messages;
}

}  // namespace quendal::test
