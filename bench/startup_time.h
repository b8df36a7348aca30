#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"

namespace quendal::bench {

// Milliseconds from starting `program` in a fresh home to the load event of its first page whose
// address starts with `page_prefix`, read from the page itself over the DevTools protocol; nothing
// when the page did not load within a minute.
std::optional<double> startup_ms(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& page_prefix,
                                 const std::map<std::string, std::string>& extra_env = {});

// Start-ups of the real program (to its sign-in page, against the service `service_env` names) and of
// the bare reference (to its first page), taken in turn: ours, bare, ours, bare, ...
struct StartupRounds {
    Rounds ours;
    Rounds bare;
};
StartupRounds startups_side_by_side(int runs, const std::map<std::string, std::string>& service_env);

}  // namespace quendal::bench
