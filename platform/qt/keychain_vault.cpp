/*
 * Reads, writes and deletes secrets through QtKeychain jobs wrapped as coroutines. Each operation
 * makes a job, starts it, waits for its finished signal within the time limit and maps the outcome
 * to a vault error or to success. A property set on the job when it finishes records that it
 * answered; both the waiting and the clean-up go by it. A read that finds no entry takes one more
 * step, to confirm that the entry is really absent.
 */
#include "platform/qt/keychain_vault.h"

#include <qt6keychain/keychain.h>

#include <memory>

#include <QCoroSignal>
#include <QVariant>

#include "platform/missing_secret.h"

namespace quendal::platform {

namespace {

// A job the store has not answered when the time limit passes still runs: it is freed once it
// answers, and until then is owned by nobody but itself.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const
    {
        // The finished signal of an answered job has already passed, so waiting for it would leak
        // the job; deleteLater() also allows for a job still inside its own signal.
        if (job->property("quendal_answered").toBool())
            job->deleteLater();
        else
            QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    }
};

template <class J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <class J>
JobPtr<J> make_job(const std::string& service, const std::string& account)
{
    JobPtr<J> job(new J(QString::fromStdString(service)));
    // QtKeychain jobs delete themselves after finishing by default, which would clash with the
    // owning pointer and with reading the result afterwards.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(account));
    // A job that fails at once may answer inside start(), before anything awaits it.
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(),
                     [raw = job.get()] { raw->setProperty("quendal_answered", true); });
    return job;
}

// Starts the job and waits for its answer, at most `limit`; the outcome says whether it answered.
QCoro::Task<std::optional<VaultError>> run(QKeychain::Job& job, std::chrono::milliseconds limit)
{
    job.start();
    // Awaiting a signal that was already emitted inside start() would last the full limit, so an
    // answered job skips the wait.
    if (!job.property("quendal_answered").toBool())
        (void)co_await qCoro(&job, &QKeychain::Job::finished, limit);
    // The wait also ends on a timeout, so the property is read again rather than taking its end as
    // an answer.
    co_return keychain_job_error(job.property("quendal_answered").toBool(), job.error(),
                                 job.errorString().toStdString(), limit);
}

}  // namespace

std::optional<VaultError> keychain_job_error(bool answered, int job_error, std::string error_text,
                                             std::chrono::milliseconds time_limit)
{
    if (!answered)
        return vault_no_answer(time_limit);
    switch (job_error) {
        case QKeychain::NoError:
            return std::nullopt;
        case QKeychain::EntryNotFound:
            return VaultError{VaultError::Kind::NotFound, std::move(error_text)};
        default:
            return VaultError{VaultError::Kind::Failed, std::move(error_text)};
    }
}

KeychainVault::KeychainVault(std::string service, std::chrono::milliseconds time_limit)
    : service_(std::move(service)), time_limit_(time_limit)
{}

QCoro::Task<std::expected<std::string, VaultError>> KeychainVault::get(std::string account)
{
    // The job lives in this coroutine's frame, so the reference passed to run() stays valid while
    // it is suspended.
    auto job = make_job<QKeychain::ReadPasswordJob>(service_, account);
    if (auto failed = co_await run(*job, time_limit_)) {
        if (failed->not_found()) {
            // The check gets the full limit anew. If it returns an error, that one replaces "not
            // found"; otherwise the original error is reported below.
            if (auto unconfirmed = co_await unconfirmed_absence(service_, account, time_limit_))
                co_return std::unexpected(std::move(*unconfirmed));
        }
        co_return std::unexpected(std::move(*failed));
    }
    co_return job->textData().toStdString();
}

QCoro::Task<std::expected<void, VaultError>> KeychainVault::set(std::string account, std::string secret)
{
    auto job = make_job<QKeychain::WritePasswordJob>(service_, account);
    job->setTextData(QString::fromStdString(secret));
    if (auto failed = co_await run(*job, time_limit_))
        co_return std::unexpected(std::move(*failed));
    co_return std::expected<void, VaultError>{};
}

QCoro::Task<std::expected<void, VaultError>> KeychainVault::remove(std::string account)
{
    auto job = make_job<QKeychain::DeletePasswordJob>(service_, account);
    // Deleting a missing entry reports "not found" as the library gave it, without the
    // confirmation get() makes.
    if (auto failed = co_await run(*job, time_limit_))
        co_return std::unexpected(std::move(*failed));
    co_return std::expected<void, VaultError>{};
}

}  // namespace quendal::platform
