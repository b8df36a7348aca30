#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QTemporaryDir>

namespace quendal::test {

// Points HOME and XDG_DATA_HOME at a fresh empty folder for the life of the object, so that the data
// folder and the log of the code under test land there.
class TempHome {
public:
    TempHome();
    ~TempHome();

    std::string path() const;
    std::string data_dir() const;  // where app_data_dir() resolves

private:
    QTemporaryDir dir_;
    std::string old_home_;
    std::string old_xdg_;
    bool had_home_ = false;
    bool had_xdg_ = false;
};

// The whole content of a file, or "" when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// The messages of the log in `home`'s data folder that begin with `prefix`, without their time stamps.
std::vector<std::string> log_messages(const TempHome& home, std::string_view prefix);

}  // namespace quendal::test
