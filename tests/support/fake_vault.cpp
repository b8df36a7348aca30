/*
 * Serves credential lookups, stores and removals from a map in memory, with delays and failures
 * that a test switches on. Each operation records itself, passes `wait_for_answer`, and only then
 * reads the flags and entries, so a change made while it is held affects its result. A timeout
 * outranks an unreachable store, which outranks a missing entry.
 */
#include "tests/support/fake_vault.h"

#include <QCoroSignal>

namespace quendal::test {

namespace {

platform::VaultError locked()
{
    return {platform::VaultError::Kind::Failed, "The secret store is locked"};
}

platform::VaultError not_found()
{
    return {platform::VaultError::Kind::NotFound, "Entry not found"};
}

}  // namespace

FakeVault::FakeVault()
{
    // With a zero interval the timeout fires once, from the event loop, so held calls resume after
    // `release()` has returned.
    release_.setSingleShot(true);
    release_.setInterval(0);
}

void FakeVault::release()
{
    // Calls started from now on pass at once; those already held wait for the timer's signal, and
    // one timeout wakes them all.
    hold_answers = false;
    release_.start();
}

QCoro::Task<bool> FakeVault::wait_for_answer()
{
    if (!hold_answers)
        co_return true;
    // The awaited signal gives an empty optional when `time_limit` runs out first.
    co_return (co_await qCoro(&release_, &QTimer::timeout, time_limit)).has_value();
}

QCoro::Task<std::expected<std::string, platform::VaultError>> FakeVault::get(std::string account)
{
    calls.push_back("get " + account);
    const bool in_time = co_await wait_for_answer();
    ++answered;
    if (!in_time)
        co_return std::unexpected(platform::vault_no_answer(time_limit));
    if (unreachable)
        co_return std::unexpected(locked());
    const auto it = entries.find(account);
    if (it == entries.end())
        co_return std::unexpected(not_found());
    // A copy: QCoro moves from what `co_return` names.
    co_return std::string(it->second);
}

QCoro::Task<std::expected<void, platform::VaultError>> FakeVault::set(std::string account, std::string secret)
{
    calls.push_back("set " + account);
    const bool in_time = co_await wait_for_answer();
    ++answered;
    if (!in_time)
        co_return std::unexpected(platform::vault_no_answer(time_limit));
    // A refused store leaves any earlier secret of the account in place.
    if (unreachable || refuse_store)
        co_return std::unexpected(locked());
    entries[account] = std::move(secret);
    co_return std::expected<void, platform::VaultError>{};
}

QCoro::Task<std::expected<void, platform::VaultError>> FakeVault::remove(std::string account)
{
    calls.push_back("remove " + account);
    const bool in_time = co_await wait_for_answer();
    ++answered;
    if (!in_time)
        co_return std::unexpected(platform::vault_no_answer(time_limit));
    if (unreachable)
        co_return std::unexpected(locked());
    if (entries.erase(account) == 0)
        co_return std::unexpected(not_found());
    co_return std::expected<void, platform::VaultError>{};
}

}  // namespace quendal::test
