/*
 * Reads process trees, CPU time and memory from /proc. process_tree() yields the pids that
 * cpu_ticks() and memory_use() take; two tick readings and the seconds between them make a
 * percentage in cpu_percent(). Processes may end at any moment, so a file that cannot be read
 * comes back empty and its process is left out of the tick map and the memory sums.
 */
#include "bench/process_usage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace quendal::bench {

namespace {

// The text of a file of /proc/<pid>/; empty when the process is gone, even when it ends while being read
// (the read then fails with an exception).
std::string proc_file(int pid, const char* name)
{
    try {
        std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces and brackets.
std::vector<std::string> stat_fields(int pid)
{
    const std::string text = proc_file(pid, "stat");
    // The last bracket ends the name even if the name holds one: "7 (a) b) S 1" leaves the fields
    // "S" and "1".
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;  // fields[0] is the state (field 3 of the file)
}

}  // namespace

std::vector<int> process_tree(int root)
{
    // One pass over /proc groups the pids by parent, so the descent below needs no further reads.
    std::map<int, std::vector<int>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::stoi(name);
        const auto fields = stat_fields(pid);
        // fields[1] is the parent's pid, field 4 of the file.
        if (fields.size() > 1)
            children[std::stoi(fields[1])].push_back(pid);
    }
    std::vector<int> tree{root};
    // The list grows while it is walked, which reaches children of children. An index is used
    // because push_back may move the elements and invalidate iterators. The root is in the result
    // even if it has already ended.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (int child : children[tree[i]])
            tree.push_back(child);
    return tree;
}

std::map<int, std::uint64_t> cpu_ticks(const std::vector<int>& pids)
{
    std::map<int, std::uint64_t> ticks;
    for (int pid : pids) {
        const auto fields = stat_fields(pid);
        // utime and stime are fields 14 and 15 of the file.
        if (fields.size() > 12)
            ticks[pid] = std::stoull(fields[11]) + std::stoull(fields[12]);
    }
    return ticks;
}

double cpu_percent(const std::map<int, std::uint64_t>& before, const std::map<int, std::uint64_t>& after,
                   double seconds)
{
    std::uint64_t used = 0;
    // Only pids in the later reading count: one that ended in between adds nothing, and one that
    // is new adds all its ticks.
    for (const auto& [pid, ticks] : after) {
        const auto it = before.find(pid);
        const std::uint64_t start = it == before.end() ? 0 : it->second;
        used += ticks > start ? ticks - start : 0;
    }
    const double per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // With 100 ticks per second, 50 ticks used over 2 seconds give 25 percent. Several busy cores
    // can bring it above 100.
    return seconds > 0 ? 100.0 * static_cast<double>(used) / per_second / seconds : 0;
}

MemoryUse memory_use(const std::vector<int>& pids)
{
    MemoryUse use;
    for (int pid : pids) {
        std::istringstream in(proc_file(pid, "smaps_rollup"));
        // A process without a readable file is not counted in use.processes either.
        if (in.str().empty())
            continue;
        ++use.processes;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key;
            std::uint64_t kb = 0;
            fields >> key >> kb;
            if (key == "Pss:")
                use.pss_kb += kb;
            else if (key == "Rss:")
                use.rss_kb += kb;
            else if (key == "Private_Clean:" || key == "Private_Dirty:")
                use.uss_kb += kb;
            // Dirty private pages go into both sums: 300 kB clean and 500 kB dirty give a USS of
            // 800 and a dirty figure of 500.
            if (key == "Private_Dirty:")
                use.dirty_kb += kb;
        }
    }
    return use;
}

std::string process_kind(int pid)
{
    // The arguments are separated by NUL bytes, or by spaces once the webview has rewritten its
    // process title.
    const std::string cmdline = proc_file(pid, "cmdline");
    std::string kind;
    std::size_t start = 0;
    while (start < cmdline.size()) {
        // The length 2 is needed because the set of separators starts with a NUL, which would
        // otherwise end the string at once.
        std::size_t end = cmdline.find_first_of(std::string_view("\0 ", 2), start);
        if (end == std::string::npos)
            end = cmdline.size();
        const std::string_view argument(cmdline.data() + start, end - start);
        // The values are joined in the order of the arguments: "--type=utility
        // --utility-sub-type=audio" becomes "utility audio".
        for (const std::string_view key : {std::string_view("--type="), std::string_view("--utility-sub-type=")})
            if (argument.starts_with(key))
                kind += (kind.empty() ? "" : " ") + std::string(argument.substr(key.size()));
        // Steps over one separator; two in a row make an empty argument, which matches neither
        // key.
        start = end + 1;
    }
    return kind;
}

std::string memory_line(int pid)
{
    std::istringstream in(proc_file(pid, "comm"));
    std::string name;
    std::getline(in, name);
    const std::string kind = process_kind(pid);
    if (!kind.empty())
        name += " (" + kind + ")";
    // Whole megabytes are printed, rounded down, so 1535 kB shows as 1 MB. A process that has
    // ended shows zeros.
    const MemoryUse one = memory_use({pid});
    return "  " + std::to_string(pid) + " " + name + ": PSS " + std::to_string(one.pss_kb / 1024) + " MB, USS " +
           std::to_string(one.uss_kb / 1024) + " MB, RSS " + std::to_string(one.rss_kb / 1024) + " MB";
}

}  // namespace quendal::bench
