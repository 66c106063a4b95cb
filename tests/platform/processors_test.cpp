#include "platform/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace is6cab {
namespace {

// The thread count follows the processors the process may run on, as taskset leaves them,
// not all that the machine has; the setting still decides when it is given.
TEST(Processors, ThreadsFollowTheProcessorsTheRunMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::optional<std::string> setting;
    if (const char* old = std::getenv(THREADS_VARIABLE)) setting = old;
    unsetenv(THREADS_VARIABLE);
    const unsigned on_all = data_thread_count();

    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned on_one = data_thread_count();
    setenv(THREADS_VARIABLE, "3", 1);
    const unsigned set_to_three = data_thread_count();
    sched_setaffinity(0, sizeof all, &all);
    if (setting)
        setenv(THREADS_VARIABLE, setting->c_str(), 1);
    else
        unsetenv(THREADS_VARIABLE);

    EXPECT_EQ(on_one, 1u);
    EXPECT_EQ(set_to_three, 3u);
    EXPECT_EQ(on_all, static_cast<unsigned>(std::min(64, CPU_COUNT(&all))));
}

}  // namespace
}  // namespace is6cab
