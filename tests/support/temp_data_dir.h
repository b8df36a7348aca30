#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QTemporaryDir>

#include "tests/support/temp_home.h"

namespace quendal::test {

// A fresh empty data folder for the code under test in this process: hand `path()` to the state
// under test, and the local log goes there for the life of the object (back to where it went before
// afterwards).
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    std::string path() const;
    // The whole local log so far.
    std::string log() const;

private:
    QTemporaryDir dir_;
    std::string previous_log_;
};

// The messages of the log in the data folder `data_dir` that begin with `prefix`, without their time
// stamps.
std::vector<std::string> log_messages(const std::string& data_dir, std::string_view prefix);

}  // namespace quendal::test
