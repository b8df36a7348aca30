#include "platform/qt/keychain_vault.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include "platform/missing_secret.h"

namespace quendal::platform {

namespace {

// Starts the job and waits for its answer. The job is not deleted by itself, so its result can still
// be read afterwards.
VaultError run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    // A job that fails at once may have finished before the loop runs.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
        case QKeychain::NoError:
            return {VaultError::Kind::Failed, {}};
        case QKeychain::EntryNotFound:
            return {VaultError::Kind::NotFound, job.errorString().toStdString()};
        default:
            return {VaultError::Kind::Failed, job.errorString().toStdString()};
    }
}

}  // namespace

KeychainVault::KeychainVault(std::string service) : service_(std::move(service)) {}

std::expected<std::string, VaultError> KeychainVault::get(const std::string& account)
{
    QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(account));
    VaultError outcome = run(job);
    if (job.error() == QKeychain::EntryNotFound) {
        if (auto unconfirmed = unconfirmed_absence(service_, account))
            return std::unexpected(std::move(*unconfirmed));
    }
    if (job.error() != QKeychain::NoError)
        return std::unexpected(std::move(outcome));
    return job.textData().toStdString();
}

std::expected<void, VaultError> KeychainVault::set(const std::string& account, const std::string& secret)
{
    QKeychain::WritePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(account));
    job.setTextData(QString::fromStdString(secret));
    VaultError outcome = run(job);
    if (job.error() != QKeychain::NoError)
        return std::unexpected(std::move(outcome));
    return {};
}

std::expected<void, VaultError> KeychainVault::remove(const std::string& account)
{
    QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(account));
    VaultError outcome = run(job);
    if (job.error() != QKeychain::NoError)
        return std::unexpected(std::move(outcome));
    return {};
}

}  // namespace quendal::platform
