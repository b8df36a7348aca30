/*
 * Changes variables of the whole process and puts their earlier values back on destruction. Both
 * setters save the old value before they touch the variable.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace quendal::test {

// Sets environment variables for the life of the object.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const std::string& value)
    {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name)
    {
        remember(name);
        ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name)
    {
        // Only the first change is saved: after A goes from 0 to 1 to 2, the destructor restores
        // 0.
        if (saved_.contains(name))
            return;
        const char* old = std::getenv(name);
        // nullopt marks a variable that did not exist, which the destructor removes instead of
        // leaving it empty.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quendal::test
