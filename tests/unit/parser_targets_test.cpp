#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/parser_targets.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = fs::path(QUENDAL_SOURCE_DIR);

// One entry of a libFuzzer dictionary: an optional name and "=", then a quoted text whose only
// escapes are \\, \" and \xHH. The fuzzer refuses the whole file for one bad line, and so the run.
bool is_dictionary_entry(const std::string& line)
{
    std::size_t i = line.find('"');
    if (i == std::string::npos || line.size() < i + 2 || line.back() != '"')
        return false;
    for (std::size_t j = 0; j < i; ++j)
        if (!(std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_' || (line[j] == '=' && j + 1 == i)))
            return false;
    const std::size_t end = line.size() - 1;
    for (++i; i < end; ++i) {
        if (line[i] == '"')
            return false;
        if (line[i] != '\\')
            continue;
        if (i + 1 < end && (line[i + 1] == '\\' || line[i + 1] == '"'))
            ++i;
        else if (i + 3 < end && line[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
                 std::isxdigit(static_cast<unsigned char>(line[i + 3])))
            i += 3;
        else
            return false;
    }
    return true;
}

TEST(FuzzDictionaryTest, ReadsEntriesAsTheFuzzerDoes)
{
    struct Case {
        std::string line;
        bool entry;
    };
    const std::vector<Case> cases = {
        {R"("{")", true},    {R"("\"callId\"")", true}, {R"(kw1="\x0a")", true}, {R"("\\\\.\\DISPLAY")", true},
        {R"("")", true},     {R"("a"b")", false},       {R"("\n")", false},      {R"("\x0")", false},
        {R"("open)", false}, {R"(open)", false},        {R"(a b="x")", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_dictionary_entry(c.line), c.entry) << c.line;
}

class ParserTargetFilesTest : public ::testing::TestWithParam<fuzz::ParserTarget> {};

// What the fuzz run reads for a parser: its seeds, its dictionaries, and the sources whose coverage it
// prints. A file renamed away would end the run, or quietly print the coverage of nothing.
TEST_P(ParserTargetFilesTest, HasSeedsDictionariesAndSources)
{
    const fuzz::ParserTarget& target = GetParam();
    const fs::path seeds = kSourceDir / "tests/fuzz/seeds" / target.name;
    std::error_code ec;
    int seed_files = 0;
    for (const auto& entry : fs::directory_iterator(seeds, ec))
        seed_files += entry.is_regular_file() ? 1 : 0;
    EXPECT_GT(seed_files, 0) << seeds.string();

    EXPECT_FALSE(target.dictionaries.empty());
    for (std::string_view name : target.dictionaries) {
        const fs::path path = kSourceDir / "tests/fuzz/dictionaries" / (std::string(name) + ".dict");
        std::ifstream in(path);
        ASSERT_TRUE(in) << path.string();
        int entries = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line.front() == '#')
                continue;
            EXPECT_TRUE(is_dictionary_entry(line)) << path.string() << ": " << line;
            ++entries;
        }
        EXPECT_GT(entries, 0) << path.string();
    }

    EXPECT_FALSE(target.sources.empty());
    for (std::string_view source : target.sources)
        EXPECT_TRUE(fs::is_regular_file(kSourceDir / source)) << source;
}

INSTANTIATE_TEST_SUITE_P(Parsers, ParserTargetFilesTest, ::testing::ValuesIn(fuzz::parser_targets()),
                         [](const ::testing::TestParamInfo<fuzz::ParserTarget>& info) {
                             return std::string(info.param.name);
                         });

// A dictionary that no parser names is fuzzed by nothing.
TEST(ParserTargetFilesTest, EveryDictionaryServesAParser)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kSourceDir / "tests/fuzz/dictionaries", ec)) {
        const std::string name = entry.path().stem().string();
        bool used = false;
        for (const fuzz::ParserTarget& target : fuzz::parser_targets())
            for (std::string_view dictionary : target.dictionaries)
                used = used || dictionary == name;
        EXPECT_TRUE(used) << entry.path().string();
    }
}

}  // namespace
}  // namespace quendal
