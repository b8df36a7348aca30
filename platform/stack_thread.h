#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace quendal::platform {

// Runs `body` on a new named thread with a stack of `stack_bytes` and waits for it. The error is the
// system's text when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(const std::string& name, std::size_t stack_bytes,
                                                          std::function<void()> body);

}  // namespace quendal::platform
