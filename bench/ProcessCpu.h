// CPU time of the whole benchmark process, every thread, for the benchmarks that
// report a window's share of a core.
#pragma once

#include <sys/resource.h>

namespace lumetra::bench {

inline double ProcessCpuSeconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

} // namespace lumetra::bench
