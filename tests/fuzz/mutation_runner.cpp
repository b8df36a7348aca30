// Feeds mutants of real inputs to each outside parser for a fixed time and counts the executions. A
// sanitizer report or a crash ends the process; the input that caused it is then in
// <out>/<parser>.last, ready to become a regression case under tests/fuzz/regressions/<parser>/.
// An exception that leaves a parser is a finding too: its input is kept as <out>/<parser>-exception-<n>.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "tests/fuzz/mutator.h"
#include "tests/fuzz/parser_targets.h"

namespace {

namespace fs = std::filesystem;
using quendal::fuzz::ParserTarget;
using quendal::fuzz::TargetContext;

struct Options {
    double seconds = 20;
    std::uint64_t seed = 1;
    std::size_t max_size = 256 << 10;
    // An input that takes longer is kept and reported; it does not fail the run (a slow reader is a
    // problem to look at, not a memory fault).
    double slow_seconds = 1;
    // A fresh context after this many inputs keeps the recorded windows and the log from growing.
    std::size_t inputs_per_context = 256;
    std::vector<std::string> only;
    fs::path seeds = fs::path(QUENDAL_SOURCE_DIR) / "tests/fuzz/seeds";
    fs::path out = fs::temp_directory_path() / "quendal-mutation-runner";
    std::optional<fs::path> replay;
};

void usage()
{
    std::printf(
        "usage: quendal_mutation_runner [--seconds S] [--seed N] [--max-size BYTES] [--slow S] [--only PARSER]...\n"
        "                               [--seeds DIR] [--out DIR] [--replay FILE_OR_DIR]\n"
        "  --seconds   time per parser (default 20)\n"
        "  --slow      report an input that takes longer than this many seconds (default 1)\n"
        "  --only      run only this parser (repeatable)\n"
        "  --replay    feed these files once (with --only, to that parser; else to every parser)\n"
        "parsers:");
    for (const ParserTarget& target : quendal::fuzz::parser_targets())
        std::printf(" %.*s", static_cast<int>(target.name.size()), target.name.data());
    std::printf("\n");
}

std::optional<Options> read_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--seconds" && has_value)
            options.seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--seed" && has_value)
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--slow" && has_value)
            options.slow_seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--max-size" && has_value)
            options.max_size = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--only" && has_value)
            options.only.emplace_back(argv[++i]);
        else if (arg == "--seeds" && has_value)
            options.seeds = argv[++i];
        else if (arg == "--out" && has_value)
            options.out = argv[++i];
        else if (arg == "--replay" && has_value)
            options.replay = fs::path(argv[++i]);
        else
            return std::nullopt;
    }
    return options;
}

std::string read_whole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files of `dir` (or `dir` itself when it is a file), in name order.
std::vector<fs::path> files_of(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(dir, ec))
        return {dir};
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The input under way, written to a file before it is fed: a crash leaves it there.
class LastInput {
public:
    explicit LastInput(const fs::path& path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    }
    ~LastInput()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    void keep(const std::string& data)
    {
        if (fd_ < 0)
            return;
        if (::pwrite(fd_, data.data(), data.size(), 0) < 0 || ::ftruncate(fd_, static_cast<off_t>(data.size())) < 0)
            return;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// The parser's output goes to the log and to standard error; our report goes to standard output.
// The sanitizers write to the descriptor itself, so their reports still show.
void quiet_standard_error()
{
    if (FILE* null = std::fopen("/dev/null", "w"))
        stderr = null;
}

bool selected(const Options& options, std::string_view name)
{
    return options.only.empty() || std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

// Feeds one input; an escaping exception is a finding.
bool feed_one(const ParserTarget& target, TargetContext& context, const std::string& input)
{
    try {
        target.feed(context, input);
        return true;
    } catch (const std::exception& e) {
        std::printf("%.*s: exception: %s\n", static_cast<int>(target.name.size()), target.name.data(), e.what());
    } catch (...) {
        std::printf("%.*s: exception of an unknown type\n", static_cast<int>(target.name.size()), target.name.data());
    }
    return false;
}

int replay(const Options& options)
{
    int failures = 0;
    for (const ParserTarget& target : quendal::fuzz::parser_targets()) {
        if (!selected(options, target.name))
            continue;
        for (const fs::path& file : files_of(*options.replay)) {
            std::printf("%.*s: %s\n", static_cast<int>(target.name.size()), target.name.data(), file.c_str());
            std::fflush(stdout);
            TargetContext context;
            failures += feed_one(target, context, read_whole(file)) ? 0 : 1;
        }
    }
    return failures == 0 ? 0 : 1;
}

int run(const Options& options)
{
    std::error_code ec;
    fs::create_directories(options.out, ec);
    int findings = 0;
    std::uint64_t total = 0;
    for (const ParserTarget& target : quendal::fuzz::parser_targets()) {
        if (!selected(options, target.name))
            continue;
        const std::string name(target.name);
        std::vector<std::string> seeds;
        for (const fs::path& file : files_of(options.seeds / name))
            seeds.push_back(read_whole(file));
        if (seeds.empty()) {
            std::printf("%s: no seeds under %s\n", name.c_str(), (options.seeds / name).c_str());
            ++findings;
            continue;
        }
        const fs::path last_path = options.out / (name + ".last");
        std::printf("%s: %zu seeds, %.0f s; the input under way is kept in %s\n", name.c_str(), seeds.size(),
                    options.seconds, last_path.c_str());
        std::fflush(stdout);

        LastInput last(last_path);
        quendal::fuzz::Mutator mutator(options.seed, seeds, options.max_size);
        auto context = std::make_unique<TargetContext>();
        std::uint64_t executions = 0;
        int exceptions = 0;
        int slow = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(options.seconds);
        // The seeds themselves first, then mutants until the time is up.
        for (std::size_t i = 0;; ++i) {
            if (i >= seeds.size() && std::chrono::steady_clock::now() >= end)
                break;
            const std::string input = i < seeds.size() ? seeds[i] : mutator.next();
            last.keep(input);
            const auto fed = std::chrono::steady_clock::now();
            if (!feed_one(target, *context, input)) {
                const fs::path kept = options.out / (name + "-exception-" + std::to_string(++exceptions));
                std::ofstream(kept, std::ios::binary) << input;
                std::printf("%s: input kept in %s\n", name.c_str(), kept.c_str());
            }
            if (const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
                took > options.slow_seconds) {
                const fs::path kept = options.out / (name + "-slow-" + std::to_string(++slow));
                std::ofstream(kept, std::ios::binary) << input;
                std::printf("%s: one input took %.1f s (%zu bytes), kept in %s\n", name.c_str(), took, input.size(),
                            kept.c_str());
            }
            ++executions;
            if (executions % options.inputs_per_context == 0)
                context = std::make_unique<TargetContext>();
        }
        context.reset();
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %llu executions in %.1f s, %d exceptions, %d slow inputs\n", name.c_str(),
                    static_cast<unsigned long long>(executions), spent, exceptions, slow);
        std::fflush(stdout);
        findings += exceptions;
        total += executions;
    }
    std::printf("mutation runner: %llu executions, %d findings\n", static_cast<unsigned long long>(total), findings);
    return findings == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto options = read_options(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    quiet_standard_error();
    return options->replay ? replay(*options) : run(*options);
}
