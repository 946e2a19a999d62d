// velvet-shadow-sim: runs the whole program on the headless desktop with a
// virtual clock, from a script of mouse moves and key presses, writing a
// trace of the program's calls and pictures of the screen.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/output.h"
#include "tools/sim/run.h"
#include "tools/sim/script.h"

namespace {

const char USAGE[] =
    "usage: velvet-shadow-sim [--screen WxH] [--monitor WxH+X+Y]... [--no-mouse] [--profile FILE]\n"
    "                         [--script FILE|-] [--until MS] [--trace FILE|-] [--trace-gdi]\n"
    "                         [--shot MS:FILE.png]... [--timers N] [--scale N]\n";

// Does not return, which lets the checks in Number and main go straight on after it.
[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "velvet-shadow-sim: %s\n", message.c_str());
    std::exit(2);
}

// Returns only a whole decimal number from low to high; anything else ends the program, with
// `what` naming the value: "7" for the scale gives bad scale "7". The test for empty text is
// needed because strtol would turn it into 0 with nothing left over.
long Number(const std::string& text, const char* what, long low, long high) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) {
        Die(std::string("bad ") + what + " \"" + text + "\"");
    }
    return v;
}

// A file we are to write: it must be writable now, not only at the end.
void CheckWritable(const std::string& path) {
    // Appending creates a missing file but leaves the contents of an existing one alone, so the
    // check destroys nothing.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) {
        Die("cannot write " + path + ": " + std::strerror(errno));
    }
    std::fclose(f);
}

}  // namespace

// Reads all the options before it opens the script and the trace, then builds the desktop and
// hands both to RunProgram. Mistakes in the options therefore show before an old trace file is
// emptied.
int main(int argc, char** argv) {
    sim::RunOptions options;
    std::string scriptPath;
    std::string tracePath;
    int scale = 1;
    // Held back until the loop is over, since --screen may come after --monitor and the fit
    // depends on the final size.
    std::vector<win16::backend::ScreenRect> monitors;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the value, so the loop does not read it as an option; each branch may call
        // this only once. A value that starts with "--" is taken as it is.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Die(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--screen") {
            std::string v = value();
            std::size_t x = v.find('x');
            if (x == std::string::npos) {
                Die("bad screen size \"" + v + "\" (WxH)");
            }
            options.width = static_cast<int>(Number(v.substr(0, x), "screen width", 64, 16384));
            options.height = static_cast<int>(Number(v.substr(x + 1), "screen height", 64, 16384));
        } else if (arg == "--monitor") {
            // WxH+X+Y, as xrandr --setmonitor gives a monitor's place; the first is the primary.
            std::string v = value();
            std::size_t x = v.find('x');
            std::size_t plus = v.find('+');
            // Without a first plus this stays npos, so the test of plus2 below covers both signs.
            std::size_t plus2 = plus == std::string::npos ? plus : v.find('+', plus + 1);
            // An x after the first plus is refused, as the length of the height's text, plus - x -
            // 1, would wrap.
            if (x == std::string::npos || plus2 == std::string::npos || x > plus) {
                Die("bad monitor \"" + v + "\" (WxH+X+Y)");
            }
            // The rectangle takes the position before the size, the reverse of the text. In
            // "800x600+1024+0", x is 3, plus 7 and plus2 12, which gives 1024, 0, 800 and 600.
            monitors.push_back(win16::backend::ScreenRect{
                static_cast<int>(Number(v.substr(plus + 1, plus2 - plus - 1), "monitor x", 0, 16383)),
                static_cast<int>(Number(v.substr(plus2 + 1), "monitor y", 0, 16383)),
                static_cast<int>(Number(v.substr(0, x), "monitor width", 1, 16384)),
                static_cast<int>(Number(v.substr(x + 1, plus - x - 1), "monitor height", 1, 16384))});
        } else if (arg == "--no-mouse") {
            options.mouse = false;
        } else if (arg == "--profile") {
            options.profile = value();
        } else if (arg == "--script") {
            scriptPath = value();
        } else if (arg == "--until") {
            options.until = static_cast<std::uint32_t>(Number(value(), "time", 0, 0xFFFFFFFFL));
        } else if (arg == "--trace") {
            tracePath = value();
        } else if (arg == "--trace-gdi") {
            options.traceGdi = true;
        } else if (arg == "--shot") {
            std::string v = value();
            // The first colon ends the time, so the file name may hold more of them:
            // "5000:a:b.png" writes a:b.png at 5000 ms.
            std::size_t colon = v.find(':');
            if (colon == std::string::npos || colon + 1 >= v.size()) {
                Die("bad shot \"" + v + "\" (MS:FILE.png)");
            }
            std::string file = v.substr(colon + 1);
            CheckWritable(file);
            options.shots.emplace_back(static_cast<std::uint32_t>(Number(v.substr(0, colon), "shot time", 0, 0xFFFFFFFFL)),
                                       file);
        } else if (arg == "--timers") {
            options.timers = static_cast<int>(Number(value(), "timer count", 0, 64));
        } else if (arg == "--scale") {
            scale = static_cast<int>(Number(value(), "scale", 1, 4));
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else {
            Die("unknown option \"" + arg + "\" (--help lists the options)");
        }
    }

    // Declared out here because options.script only points to it, and it is read during
    // RunProgram.
    std::ifstream scriptFile;
    if (scriptPath == "-") {
        options.script = &std::cin;
    } else if (!scriptPath.empty()) {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            Die("cannot read the script " + scriptPath + ": " + std::strerror(errno));
        }
        options.script = &scriptFile;
    }
    std::FILE* trace = nullptr;
    if (tracePath == "-") {
        trace = stdout;
    } else if (!tracePath.empty()) {
        // Empties an existing trace file. options.trace stays null when no trace was asked for.
        trace = std::fopen(tracePath.c_str(), "w");
        if (trace == nullptr) {
            Die("cannot write the trace " + tracePath + ": " + std::strerror(errno));
        }
    }
    options.trace = trace;

    // Size, mouse and scale may come from options in any order, so the desktop is made only now.
    win16::backend::HeadlessBackend desktop(options.width, options.height, options.mouse, scale);
    for (const auto& m : monitors) {
        // A monitor may touch the edge: on a screen 1024 wide, one of 800 fits at x 224 but not at
        // 225. The option limits keep each sum at 32767 or less.
        if (m.x + m.width > options.width || m.y + m.height > options.height) {
            Die("a monitor of " + std::to_string(m.width) + "x" + std::to_string(m.height) + " at " +
                std::to_string(m.x) + "," + std::to_string(m.y) + " does not fit the screen");
        }
    }
    if (!monitors.empty()) {
        desktop.setMonitors(monitors);
    }
    sim::RunResult result;
    try {
        result = sim::RunProgram(options, desktop);
    } catch (const sim::ScriptError& e) {
        // Gives the place as file:line, with the word "script" for standard input. The error can
        // come while the script is loaded or later, when the time of a line arrives.
        Die((scriptPath == "-" ? std::string("script") : scriptPath) + ":" + std::to_string(e.line) + ": " + e.message);
    }
    // Looked at before result.error, so if a picture failed as well, only the trace is reported.
    if (trace != nullptr && !tools::FinishOutput(trace)) {
        Die("cannot write the trace " + (trace == stdout ? std::string("to standard output") : tracePath) + ": " +
            (errno != 0 ? std::strerror(errno) : "write error"));
    }
    // Holds the first picture that could not be written; the run itself went on after it.
    if (!result.error.empty()) {
        Die(result.error);
    }
    // The simulated program's own exit code goes to the trace and not here: a run cut short by
    // --until ends with 0 as well.
    return 0;
}
