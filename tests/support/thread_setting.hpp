#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/processors.hpp"

namespace is6cab::testing {

#ifdef _WIN32
// The C runtime's own calls; an empty value removes the variable.
inline void setenv(const char* name, const char* value, int) {
    ::_putenv_s(name, value);
}
inline void unsetenv(const char* name) {
    ::_putenv_s(name, "");
}
#endif

// Sets how many threads the data codec may use in what starts while it lives (layers made
// in this process, tools run from it), and restores the setting.
class ThreadSetting {
  public:
    explicit ThreadSetting(unsigned threads) {
        if (const char* old = std::getenv(THREADS_VARIABLE)) old_ = old;
        setenv(THREADS_VARIABLE, std::to_string(threads).c_str(), 1);
    }
    ~ThreadSetting() {
        if (old_)
            setenv(THREADS_VARIABLE, old_->c_str(), 1);
        else
            unsetenv(THREADS_VARIABLE);
    }
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace is6cab::testing
