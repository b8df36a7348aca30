/*
 * Runs a function on a new thread with a chosen stack size and blocks until it finishes. Name and
 * function travel to the thread in a structure on the caller's stack.
 */
#include "platform/stack_thread.h"

#include <pthread.h>

#include <cstring>

namespace quendal::platform {

namespace {

// Passed by address without a copy; it stays valid because the caller joins the thread before
// returning.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg)
{
    auto* start = static_cast<ThreadStart*>(arg);
    // Linux allows 15 characters plus the terminator and rejects longer names outright, so the
    // name is cut.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(const std::string& name, std::size_t stack_bytes,
                                                          std::function<void()> body)
{
    ThreadStart start{name, std::move(body)};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return std::unexpected(std::string(std::strerror(rc)));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attr, &thread_main, &start);
    pthread_attr_destroy(&attr);
    // Covers a rejected stack size and a failed creation alike; in both cases there is no thread
    // to join.
    if (rc != 0)
        return std::unexpected(std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace quendal::platform
