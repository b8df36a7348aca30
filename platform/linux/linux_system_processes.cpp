#include "platform/linux/linux_system.h"

namespace quendal::platform {

std::optional<bool> LinuxSystem::process_alive(std::uint32_t) const
{
    return std::nullopt;
}

std::vector<std::uint32_t> LinuxSystem::same_session_instances() const
{
    return {};
}

std::expected<void, std::string> LinuxSystem::stop_process(std::uint32_t)
{
    return std::unexpected(std::string("not supported"));
}

std::string LinuxSystem::private_temp_dir() const
{
    return {};
}

}  // namespace quendal::platform
