// Running the whole program on the headless desktop, as the simulator does.
#pragma once
#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win16/backend/headless/headless.h"

namespace sim {

struct RunOptions {
    int width = 1024;
    int height = 768;
    bool mouse = true;
    std::string profile;                  // empty: the user's own WIN.INI
    std::string privateProfiles;          // prefix of the private profiles' paths; empty: none kept
    std::optional<std::uint32_t> until;   // stop at this virtual time
    std::FILE* trace = nullptr;
    bool traceGdi = false;
    std::vector<std::pair<std::uint32_t, std::string>> shots;
    int timers = 16;                      // the size of the timer pool
    std::istream* script = nullptr;
    std::string commandLine;              // WinMain's command line for the first start
};

struct RunResult {
    bool ended = false;   // the program ended by itself
    int exitCode = 0;     // WinMain's result when it ended
    std::uint32_t time = 0;
    std::string error;    // a failure of the run itself (a shot that could not be written)
};

// Throws ScriptError for a malformed script, before the run or during it.
RunResult RunProgram(const RunOptions& options, win16::backend::HeadlessBackend& desktop);

}  // namespace sim
