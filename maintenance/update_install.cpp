#include "maintenance/update_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QCoroProcess>
#include <QProcess>

namespace quendal {

namespace fs = std::filesystem;

namespace {

constexpr int kUnpackTimeoutMs = 120'000;
constexpr const char* kExecutableName = "quendal";
// Where the system's package (the .deb) installs the program.
constexpr const char* kSystemPrefix = "/usr";
// The name of an install's staging folder, beside the program's folder; mkdtemp fills the X's.
constexpr std::string_view kStagingPrefix = ".quendal-update-";

std::string errno_text()
{
    return std::strerror(errno);
}

// Removes the staging folder (and with it the old program after a swap) when the install ends.
struct StagingFolder {
    fs::path path;
    ~StagingFolder()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

std::expected<std::string, std::string> replaceable_program_folder(const std::string& executable_path)
{
    if (executable_path.empty())
        return std::unexpected(std::string("the program's own file could not be found"));
    const fs::path exe(executable_path);
    const fs::path folder = exe.parent_path();
    if (!exe.is_absolute() || exe.filename() != kExecutableName || folder.filename() != "quendal" ||
        folder.parent_path().filename() != "lib")
        return std::unexpected("this copy of Quendal was not installed from a release package (" + executable_path +
                               " is not in a lib/quendal folder)");
    const fs::path prefix = folder.parent_path().parent_path();
    if (prefix == kSystemPrefix)
        return std::unexpected("Quendal was installed as a system package (" + folder.string() +
                               "); update it through the system's package manager");
    // The swap renames inside the prefix's lib folder and stages the new files there.
    if (::access(folder.c_str(), W_OK) != 0 || ::access(folder.parent_path().c_str(), W_OK | X_OK) != 0)
        return std::unexpected("cannot replace " + folder.string() + ": " + errno_text());
    return folder.string();
}

std::vector<std::string> remove_update_staging_folders(const std::string& executable_path)
{
    std::vector<std::string> removed;
    const auto folder = replaceable_program_folder(executable_path);
    if (!folder)
        return removed;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(*folder).parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // A link is not followed: only a real folder of ours is removed.
        if (!name.starts_with(kStagingPrefix) || !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        if (fs::remove_all(entry.path(), ec) != static_cast<std::uintmax_t>(-1) && !ec)
            removed.push_back(entry.path().string());
    }
    return removed;
}

QCoro::Task<std::expected<void, std::string>> install_update_package(std::string package, std::string executable_path)
{
    const auto folder = replaceable_program_folder(executable_path);
    if (!folder)
        co_return std::unexpected(folder.error());
    const fs::path program_folder(*folder);

    // Staged beside the program's folder: the swap is a rename and cannot cross file systems.
    std::string pattern = (program_folder.parent_path() / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        co_return std::unexpected("cannot prepare the update beside " + *folder + ": " + errno_text());
    StagingFolder staging{fs::path(pattern)};

    const fs::path archive = staging.path / "package.tar.gz";
    const fs::path tree = staging.path / "tree";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(package.data(), static_cast<std::streamsize>(package.size()));
        out.close();
        if (!out)
            co_return std::unexpected("cannot write the package beside " + *folder);
    }
    package.clear();
    std::error_code ec;
    fs::create_directory(tree, ec);
    if (ec)
        co_return std::unexpected("cannot prepare the update beside " + *folder + ": " + ec.message());

    // GNU tar refuses member names that climb out of the target ("..", absolute names); the package
    // was verified before this step in any case.
    QProcess tar;
    tar.setProgram(QStringLiteral("tar"));
    tar.setArguments({QStringLiteral("-xzf"), QString::fromStdString(archive.string()), QStringLiteral("-C"),
                      QString::fromStdString(tree.string()), QStringLiteral("--no-same-owner")});
    tar.setStandardInputFile(QProcess::nullDevice());
    co_await qCoro(tar).start();
    const bool finished = co_await qCoro(tar).waitForFinished(std::chrono::milliseconds(kUnpackTimeoutMs));
    if (!finished || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        if (!finished)
            tar.kill();
        const std::string reason =
            QString::fromUtf8(tar.readAllStandardError()).trimmed().section('\n', 0, 0).toStdString();
        co_return std::unexpected("the package could not be unpacked" +
                                  (reason.empty() ? std::string() : ": " + reason));
    }

    const fs::path incoming = tree / kProgramFolder;
    const auto incoming_status = fs::symlink_status(incoming, ec);
    const auto program_status = fs::symlink_status(incoming / kExecutableName, ec);
    if (!fs::is_directory(incoming_status) || !fs::is_regular_file(program_status) ||
        (program_status.permissions() & fs::perms::owner_exec) == fs::perms::none)
        co_return std::unexpected(std::string("the package holds no program in ") + kProgramFolder);

    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, program_folder.c_str(), RENAME_EXCHANGE) != 0)
        co_return std::unexpected("cannot replace " + *folder + ": " + errno_text());
    co_return std::expected<void, std::string>{};
}

}  // namespace quendal
