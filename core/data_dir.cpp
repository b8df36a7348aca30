#include "core/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <QFile>
#include <QSaveFile>

#include "platform/linux/xdg_dirs.h"

namespace quendal {

std::string app_data_dir()
{
    const std::string dir = platform::app_data_folder();
    create_data_dir(dir);
    return dir;
}

void create_data_dir(const std::string& dir)
{
    const std::filesystem::path path(dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        std::filesystem::create_directories(path.parent_path(), ec);
        // The folder holds the session token: only its owner may enter it.
        ::mkdir(path.c_str(), 0700);
        return;
    }
    // A folder left open to others by an earlier version or by hand is closed again.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
        (info.st_mode & 077) != 0)
        (void)::chmod(path.c_str(), info.st_mode & 0700);
}

std::expected<void, std::string> check_data_dir_writable(const std::string& dir)
{
    // A real write, since permissions alone do not tell (a read-only mount, a full disk, a file in the
    // folder's place, or root ignoring the mode bits).
    const std::string probe = data_file(dir, ".write-check");
    if (auto written = try_write_state_file(probe, "1"); !written)
        return written;
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return {};
}

std::string data_file(const std::string& data_dir, const std::string& name)
{
    return (std::filesystem::path(data_dir) / name).string();
}

std::optional<std::string> read_state_file(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes.toStdString();
}

bool write_state_file(const std::string& path, const std::string& content)
{
    return try_write_state_file(path, content).has_value();
}

std::expected<void, std::string> try_write_state_file(const std::string& path, const std::string& content)
{
    create_data_dir(std::filesystem::path(path).parent_path().string());
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString().toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size())) {
        std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return std::unexpected(std::move(error));
    }
    if (!file.commit())
        return std::unexpected(file.errorString().toStdString());
    return {};
}

}  // namespace quendal
