// The one clock of the program's processes, whatever the display.
#pragma once
#include <time.h>

#include <cstdint>

namespace win16::backend {

// Milliseconds of the monotonic clock (not the wall clock: a clock change
// moves no deadline).
inline std::uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace win16::backend
