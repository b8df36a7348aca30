#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendal::test {

// The running processes of the built program whose HOME is `home`: those of one test alone, also
// the instances a restart started on its own.
std::vector<std::uint32_t> instances_with_home(const std::string& home);

// Ends whatever instances of a test's home are left, however the test ends.
struct InstanceSweeper {
    std::string home;
    ~InstanceSweeper();
};

}  // namespace quendal::test
