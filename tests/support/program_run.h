// Runs the whole program in this process on the headless desktop, from a
// script and a profile written by the test, and keeps its trace as lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/saver.h"
#include "tools/sim/run.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"

namespace test_support {

class ProgramRun {
public:
    explicit ProgramRun(const std::string& profileText, int width = 1024, int height = 768, bool mouse = true)
        : desktop(width, height, mouse) {
        char dir[] = "/tmp/vs-test-XXXXXX";
        dir_ = mkdtemp(dir);
        options.profile = dir_ + "/win.ini";
        options.privateProfiles = dir_ + "/";
        std::ofstream(options.profile) << profileText;
        options.width = width;
        options.height = height;
        options.mouse = mouse;
    }
    ~ProgramRun() {
        std::string cmd = "rm -rf '" + dir_ + "'";
        int ignored = std::system(cmd.c_str());
        (void)ignored;
    }

    // Plays `script` (the simulator's script language) until `until` ms.
    sim::RunResult run(const std::string& script, std::uint32_t until, bool gdi = false) {
        std::istringstream in(script);
        options.script = &in;
        options.until = until;
        options.traceGdi = gdi;
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* trace = open_memstream(&buffer, &size);
        options.trace = trace;
        sim::RunResult result = sim::RunProgram(options, desktop);
        std::fclose(trace);
        std::istringstream lines(std::string(buffer, size));
        std::free(buffer);
        for (std::string line; std::getline(lines, line);) {
            trace_.push_back(line);
        }
        return result;
    }

    const std::vector<std::string>& trace() const { return trace_; }

    // Trace lines containing `needle`.
    std::vector<std::string> lines(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& l : trace_) {
            if (l.find(needle) != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }
    std::size_t count(const std::string& needle) const { return lines(needle).size(); }
    // Index of the first line at or after `from` that contains `needle`, or -1.
    long find(const std::string& needle, long from = 0) const {
        for (std::size_t i = static_cast<std::size_t>(from); i < trace_.size(); ++i) {
            if (trace_[i].find(needle) != std::string::npos) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    // The virtual time of the first line that contains `needle`, or -1.
    long timeOf(const std::string& needle) const {
        long i = find(needle);
        return i < 0 ? -1 : std::stol(trace_[static_cast<std::size_t>(i)]);
    }
    const std::string& dir() const { return dir_; }

    win16::backend::HeadlessBackend desktop;
    sim::RunOptions options;

private:
    std::string dir_;
    std::vector<std::string> trace_;
};

// A profile with the given lines in the program's section; autoload off so
// that a run starts watching at once.
inline std::string Profile(const std::string& lines = "") {
    return "[Velvet Shadow]\nAutoload=Off\n" + lines;
}

}  // namespace test_support
