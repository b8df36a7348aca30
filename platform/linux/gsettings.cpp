#include "platform/linux/gsettings.h"

#include <QProcess>

namespace quendal::platform {

namespace {
constexpr int kLimitMs = 10'000;
}

std::expected<GsettingsAnswer, std::string> run_gsettings(const QStringList& args)
{
    QProcess process;
    process.setProgram(QStringLiteral("gsettings"));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(kLimitMs))
        return std::unexpected("cannot run gsettings: " + process.errorString().toStdString());
    if (!process.waitForFinished(kLimitMs)) {
        process.kill();
        process.waitForFinished(kLimitMs);
        return std::unexpected(std::string("gsettings did not finish"));
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::unexpected(std::string("gsettings crashed"));
    return GsettingsAnswer{.exit_code = process.exitCode(),
                           .out = process.readAllStandardOutput().trimmed().toStdString(),
                           .err = process.readAllStandardError().trimmed().toStdString()};
}

}  // namespace quendal::platform
