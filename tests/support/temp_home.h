#pragma once

#include <string>

#include <QTemporaryDir>

namespace quendal::test {

// A fresh empty folder to be the HOME of a program started as a child process, where that program
// finds its data folder and writes its log.
class TempHome {
public:
    std::string path() const;
    std::string data_dir() const;  // the data folder of a program run with this HOME

private:
    QTemporaryDir dir_;
};

// The whole content of a file, or "" when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace quendal::test
