#include "platform/linux/linux_system.h"

namespace quendal::platform {

std::expected<std::string, std::string> LinuxSystem::default_browser_command() const
{
    return std::unexpected(std::string("not supported"));
}

std::expected<void, std::string> LinuxSystem::set_clipboard_text(const std::string&)
{
    return std::unexpected(std::string("not supported"));
}

std::string LinuxSystem::webview_runtime_version() const
{
    return {};
}

}  // namespace quendal::platform
