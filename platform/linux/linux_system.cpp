#include "platform/linux/linux_system.h"

#include <unistd.h>

#include <filesystem>

#include <QProcess>
#include <QStringList>
#include <QSysInfo>

namespace quendal::platform {

namespace {

std::optional<std::string> read_own_executable()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // Once the file was replaced (an update), the kernel names it "{path} (deleted)"; the program to
    // start again is the one now at the path.
    std::string text = path.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted))
        text.resize(text.size() - kDeleted.size());
    return text;
}

}  // namespace

LinuxSystem::LinuxSystem() : start_path_(read_own_executable()) {}

std::optional<std::string> LinuxSystem::executable_path() const
{
    return start_path_ ? start_path_ : read_own_executable();
}

std::uint32_t LinuxSystem::own_pid() const
{
    return static_cast<std::uint32_t>(::getpid());
}

std::expected<void, std::string> LinuxSystem::start_detached(const std::string& program,
                                                             const std::vector<std::string>& args)
{
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(list);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return std::unexpected(process.errorString().toStdString());
    return {};
}

std::string LinuxSystem::host_name() const
{
    return QSysInfo::machineHostName().toStdString();
}

}  // namespace quendal::platform
