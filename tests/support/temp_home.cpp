/*
 * Derives a child program's home and data paths from a temporary folder, and reads and writes
 * whole files byte for byte.
 */
#include "tests/support/temp_home.h"

#include <fstream>
#include <sstream>

namespace quendal::test {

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
    // A file that cannot be opened adds nothing to the buffer, so the result is "".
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

}  // namespace quendal::test
