// The libFuzzer entry points over the outside parsers of parser_targets.cpp. One program serves every
// parser: the environment variable QUENDAL_FUZZ_TARGET names the one to fuzz (scripts/fuzz sets it),
// and QUENDAL_FUZZ_LIST=1 prints the table (name, dictionaries, source files) for the script instead.
// A sanitizer report, a crash or an exception that leaves a parser ends the run with the input kept
// by libFuzzer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <QCoreApplication>

#include "tests/fuzz/parser_targets.h"

// The coverage runtime's own setter of the counts file name.
extern "C" void __llvm_profile_set_filename(const char* name);

namespace {

using quendal::fuzz::ParserTarget;
using quendal::fuzz::TargetContext;

// A fresh context after this many inputs keeps the recorded windows and the log from growing, without
// paying for a new data folder on every input.
constexpr std::size_t kInputsPerContext = 256;

const ParserTarget* g_target = nullptr;
// Where this program's own reports go: the parsers' log lines are sent to /dev/null (see below).
FILE* g_report = nullptr;

void print_targets()
{
    for (const ParserTarget& target : quendal::fuzz::parser_targets()) {
        std::printf("%.*s\t", static_cast<int>(target.name.size()), target.name.data());
        for (std::size_t i = 0; i < target.dictionaries.size(); ++i)
            std::printf("%s%.*s", i ? " " : "", static_cast<int>(target.dictionaries[i].size()),
                        target.dictionaries[i].data());
        std::printf("\t");
        for (std::size_t i = 0; i < target.sources.size(); ++i)
            std::printf("%s%.*s", i ? " " : "", static_cast<int>(target.sources[i].size()), target.sources[i].data());
        std::printf("\n");
    }
}

const ParserTarget* target_named(std::string_view name)
{
    for (const ParserTarget& target : quendal::fuzz::parser_targets())
        if (target.name == name)
            return &target;
    return nullptr;
}

// The program's log lines are echoed to standard error through the C stream; at the fuzzer's rate
// they would bury its own output. libFuzzer and the sanitizers keep writing to the descriptor itself.
void quiet_standard_error()
{
    g_report = stderr;
    if (FILE* null = std::fopen("/dev/null", "w"))
        stderr = null;
}

// Run by hand, without LLVM_PROFILE_FILE, the coverage counts go to the build folder beside this program,
// not to the temporary folder the build names (one name for every clone, so that the compiler cache
// shares the instrumented objects).
void keep_coverage_counts_in_the_build_folder()
{
    if (std::getenv("LLVM_PROFILE_FILE"))
        return;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    // The runtime keeps the pointer, not a copy.
    static const std::string name = (program.parent_path() / "fuzz" / "default-%m.profraw").string();
    __llvm_profile_set_filename(name.c_str());
}

[[noreturn]] void report_exception(const char* what)
{
    std::fprintf(g_report, "%.*s: an exception left the parser: %s\n", static_cast<int>(g_target->name.size()),
                 g_target->name.data(), what);
    std::fflush(g_report);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    keep_coverage_counts_in_the_build_folder();
    if (const char* list = std::getenv("QUENDAL_FUZZ_LIST"); list && std::string_view(list) == "1") {
        print_targets();
        std::exit(0);
    }
    const char* name = std::getenv("QUENDAL_FUZZ_TARGET");
    g_target = name ? target_named(name) : nullptr;
    if (!g_target) {
        std::fprintf(stderr, "quendal_fuzz: QUENDAL_FUZZ_TARGET names no parser (%s); the parsers:\n",
                     name ? name : "unset");
        for (const ParserTarget& target : quendal::fuzz::parser_targets())
            std::fprintf(stderr, "  %.*s\n", static_cast<int>(target.name.size()), target.name.data());
        std::exit(2);
    }
    // The parsers' commands and the bridge need an application object and its event loop; it lives as
    // long as the process.
    new QCoreApplication(*argc, *argv);
    quiet_standard_error();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed at exit: the log's own statics may already be gone by then.
    static TargetContext* context = nullptr;
    static std::size_t inputs = 0;
    if (inputs++ % kInputsPerContext == 0) {
        delete context;
        context = new TargetContext();
    }
    try {
        g_target->feed(*context, std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& e) {
        report_exception(e.what());
    } catch (...) {
        report_exception("of an unknown type");
    }
    return 0;
}
