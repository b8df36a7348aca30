#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "tests/fuzz/parser_targets.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

// Inputs that once crashed an outside parser or set off a sanitizer, one folder per parser.
const fs::path kRegressions = fs::path(QUENDAL_SOURCE_DIR) / "tests/fuzz/regressions";

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "<parser>/<file>" names listed in awaiting_fix.txt: inputs that still crash until their fix lands.
std::set<std::string> awaiting_fix()
{
    std::set<std::string> names;
    std::istringstream lines(read_bytes(kRegressions / "awaiting_fix.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#')
            continue;
        names.insert(line.substr(0, line.find_first_of(" \t")));
    }
    return names;
}

class ParserRegressionsTest : public ::testing::TestWithParam<fuzz::ParserTarget> {};

// Each kept input goes through its parser the way the program feeds it; under the sanitizers a
// memory fault or undefined behaviour ends the run, and no exception may leave the parser. Every
// parser keeps at least one input: a folder that is missing or empty would pass without reading
// anything.
TEST_P(ParserRegressionsTest, ReadsEveryKeptInputWithoutHarm)
{
    const fuzz::ParserTarget& target = GetParam();
    const fs::path folder = kRegressions / target.name;
    const std::set<std::string> skipped = awaiting_fix();
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    ASSERT_FALSE(ec) << folder.string() << ": " << ec.message();
    int replayed = 0;
    for (const auto& entry : entries) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = std::string(target.name) + "/" + entry.path().filename().string();
        if (skipped.contains(name)) {
            std::cout << "not replayed until its fix lands (awaiting_fix.txt): " << name << "\n";
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        fuzz::TargetContext context;
        EXPECT_NO_THROW(target.feed(context, read_bytes(entry.path())));
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no input replayed from " << folder.string();
}

INSTANTIATE_TEST_SUITE_P(Parsers, ParserRegressionsTest, ::testing::ValuesIn(fuzz::parser_targets()),
                         [](const ::testing::TestParamInfo<fuzz::ParserTarget>& info) {
                             return std::string(info.param.name);
                         });

// A folder that names no parser would be replayed by nothing.
TEST(ParserRegressionsFoldersTest, EveryFolderNamesAParser)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kRegressions, ec)) {
        if (!entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        bool known = false;
        for (const fuzz::ParserTarget& target : fuzz::parser_targets())
            known = known || target.name == name;
        EXPECT_TRUE(known) << name;
    }
}

// A line of awaiting_fix.txt that names no kept input would hide nothing and mislead.
TEST(ParserRegressionsFoldersTest, EveryInputAwaitingAFixIsKept)
{
    for (const std::string& name : awaiting_fix())
        EXPECT_TRUE(fs::is_regular_file(kRegressions / name)) << name;
}

}  // namespace
}  // namespace quendal
