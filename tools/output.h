// What the tools share about the files they write.
#pragma once
#include <cerrno>
#include <cstdio>

namespace tools {

// Flushes and, unless it is standard output, closes a file written so far;
// false when any write to it failed, with errno telling why when it can.
inline bool FinishOutput(std::FILE* file) {
    errno = 0;
    bool ok = std::ferror(file) == 0;
    ok = std::fflush(file) == 0 && ok;
    if (file != stdout) {
        ok = std::fclose(file) == 0 && ok;
    }
    return ok;
}

}  // namespace tools
