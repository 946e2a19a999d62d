// Running the program on the headless desktop. A second start runs in a
// child process, as a second start of the real program would: it sees the
// running instance's data as it stands and hands its message back through a
// pipe, which the desktop then delivers to the running instance.
#include "tools/sim/run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "resources/resources.h"
#include "shell/shell.h"
#include "tools/sim/script.h"
#include "win16/host.h"
#include "win16/trace.h"

namespace sim {
namespace {

struct HandOffRecord {
    std::uint16_t message;
    std::uint16_t wParam;
    std::int32_t lParam;
};

void RunSecondStart(win16::backend::HeadlessBackend& desktop, HINSTANCE running, const sim::RunOptions& options) {
    std::FILE* trace = options.trace;
    if (trace != nullptr) {
        std::fflush(trace);
    }
    std::fflush(stdout);
    // The child's trace comes back through a file of its own: the trace may
    // live in this process's memory.
    std::FILE* childTrace = trace != nullptr ? std::tmpfile() : nullptr;
    int fds[2];
    if (pipe(fds) != 0) {
        if (childTrace != nullptr) {
            std::fclose(childTrace);
        }
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        int out = fds[1];
        desktop.setHandOffSink([out](std::uint16_t m, std::uint16_t w, std::int32_t l) {
            HandOffRecord r{m, w, l};
            return write(out, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        });
        // Whatever this start does, it never plays the rest of the script.
        desktop.stopAt(desktop.clock());
        win16::SetTrace(win16::TraceOptions{childTrace, options.traceGdi, true});
        trace = childTrace;
        HINSTANCE instance = win16::NewInstance();
        win16::SetCurrentInstance(instance);
        int result = 0;
        try {
            // A start of the program of its own: its calls are the program's.
            win16::trace::Callback program;
            result = WinMain(instance, running, const_cast<char*>(""), SW_SHOWNORMAL);
        } catch (const win16::RunStopped&) {
            result = -1;
        }
        if (trace != nullptr) {
            std::fprintf(trace, "%u second-start exit %d\n", static_cast<unsigned>(desktop.now()), result);
            std::fflush(trace);
        }
        close(out);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (childTrace != nullptr) {
        std::rewind(childTrace);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, childTrace)) > 0;) {
            std::fwrite(chunk, 1, n, trace);
        }
        std::fclose(childTrace);
    }
    HandOffRecord r{};
    while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
        desktop.receiveHandOff(r.message, r.wParam, r.lParam);
    }
    close(fds[0]);
}

}  // namespace

RunResult RunProgram(const RunOptions& options, win16::backend::HeadlessBackend& desktop) {
    RunResult result;
    win16::StartLayer(desktop);
    win16::SetTimerPoolSize(options.timers);
    win16::SetTrace(win16::TraceOptions{options.trace, options.traceGdi, true});
    win16::SetProfilePath(options.profile);
    win16::SetPrivateProfilePrefix(options.privateProfiles);
    ResetProgram();
    RegisterProgramResources();
    HINSTANCE instance = win16::NewInstance();
    win16::SetCurrentInstance(instance);

    auto shot = [&result](const std::string& file) {
        if (!win16::SaveScreenPng(file) && result.error.empty()) {
            result.error = "cannot write the picture " + file;
        }
    };
    Hooks hooks;
    hooks.shot = shot;
    hooks.secondStart = [&desktop, instance, &options] { RunSecondStart(desktop, instance, options); };
    for (const auto& [at, file] : options.shots) {
        std::string f = file;
        desktop.scheduleAction(at, [shot, f] { shot(f); });
    }
    std::optional<std::uint32_t> end;
    if (options.script != nullptr) {
        end = LoadScript(*options.script, desktop, hooks);
    }
    std::optional<std::uint32_t> stop = options.until;
    if (end && (!stop || *end < *stop)) {
        stop = end;
    }
    desktop.stopAt(stop);

    try {
        std::string commandLine = options.commandLine;
        result.exitCode = WinMain(instance, 0, commandLine.data(), SW_SHOWNORMAL);
        result.ended = true;
        if (options.trace != nullptr) {
            std::fprintf(options.trace, "%u exit %d\n", static_cast<unsigned>(desktop.now()), result.exitCode);
        }
    } catch (const win16::RunStopped&) {
        result.ended = false;
    } catch (const ScriptError&) {
        // A line that named nothing on the screen when its time came: the
        // run ends here, and its trace so far stays readable.
        if (options.trace != nullptr) {
            std::fflush(options.trace);
        }
        win16::SetTrace(win16::TraceOptions{});
        throw;
    }
    result.time = desktop.now();
    if (options.trace != nullptr) {
        std::fflush(options.trace);
    }
    win16::SetTrace(win16::TraceOptions{});
    return result;
}

}  // namespace sim
