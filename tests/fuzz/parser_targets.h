#pragma once

#include <string_view>
#include <vector>

#include "calls/call_records.h"
#include "calls/stream_tracker.h"
#include "core/app_handle.h"
#include "core/app_state.h"
#include "tests/support/fake_vault.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal::fuzz {

// What a parser needs around it: a fresh data folder (the settings and session files and the log land
// there), a recording shell, a virtual clock and an in-memory vault. Signed out, so that no lookup or
// stream starts; nothing here opens a window or a socket. One at a time: the log of the process goes
// to the data folder.
class TargetContext {
public:
    TargetContext();

    AppHandle app();

    test::TempDataDir data_dir;
    test::RecordingShell shell;
    test::ManualClock clock;
    test::FakeVault vault;
    AppState state;
    CallRegistry calls;
    StreamTracker tracker;
};

// One outside parser, fed the way the program feeds it. `name` is also the folder of its seeds
// (tests/fuzz/seeds/<name>/) and of its regression inputs (tests/fuzz/regressions/<name>/).
struct ParserTarget {
    std::string_view name;
    void (*feed)(TargetContext& context, std::string_view input);
    // The fuzzer's dictionaries of the format's tokens, tests/fuzz/dictionaries/<dictionary>.dict: the
    // format's own and one of the names this parser looks for.
    std::vector<std::string_view> dictionaries;
    // The parser's own source files, from the top of the tree: the fuzz run prints their line coverage
    // from the corpus, so that a target that stops reaching its parser shows.
    std::vector<std::string_view> sources;
};

const std::vector<ParserTarget>& parser_targets();

}  // namespace quendal::fuzz
