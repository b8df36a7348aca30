/*
 * Finds processes of the built program by executable path and then by an exact HOME entry in their
 * /proc environment, and ends the matches when a sweeper is destroyed.
 */
#include "tests/support/home_instances.h"

#include <filesystem>

#include "platform/linux/process_table.h"
#include "tests/support/temp_home.h"

namespace quendal::test {

namespace fs = std::filesystem;

std::vector<std::uint32_t> instances_with_home(const std::string& home)
{
    const std::string binary = fs::canonical(QUENDAL_BINARY).string();
    const std::string marker = "HOME=" + home;
    std::vector<std::uint32_t> found;
    for (const auto pid : platform::list_process_ids()) {
        const auto identity = platform::read_process_identity(pid);
        if (!identity || identity->exe != binary)
            continue;
        const std::string environment = read_file("/proc/" + std::to_string(pid) + "/environ");
        // Entries are separated by NUL bytes, and `at` stands at the start of one.
        for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
            // Including the NUL keeps HOME=/tmp/a from matching HOME=/tmp/ab; the second test
            // covers a last entry without one.
            if (environment.compare(at, marker.size() + 1, marker + '\0') == 0 ||
                (environment.compare(at, marker.size(), marker) == 0 && at + marker.size() == environment.size())) {
                found.push_back(pid);
                break;
            }
            // Without this stop, npos + 1 would wrap to 0 and the scan would start over forever.
            if (environment.find('\0', at) == std::string::npos)
                break;
        }
    }
    return found;
}

InstanceSweeper::~InstanceSweeper()
{
    for (const auto pid : instances_with_home(home))
        (void)platform::terminate_process(pid, std::chrono::seconds(5));
}

}  // namespace quendal::test
