// velvet-shadow: the program on the real desktop. Picks the backend (Wayland
// in a Wayland session where it is built, else X11; VELVET_SHADOW_BACKEND=x11
// or wayland chooses), connects to the display (a missing one ends the start
// with a one-line message), finds out whether another start runs on it, and
// runs WinMain on that backend. A second
// start hands over to the first and ends with WinMain's 1; one that the first
// does not answer within a few seconds says so and ends with
// EXIT_NO_ANSWER, never running as a second saver on the display.
//
// The locale's character type is taken from the environment, so that the
// input method knows the user's dead keys and compose sequences.
//
// VELVET_SHADOW_TRACE=FILE writes the trace of the program's calls into the
// layer to FILE, for finding out what it did on a real desktop. What was
// typed is never in it: key and character messages go without their codes.
// VELVET_SHADOW_SCALE=N (1 to 8) sets the scale of dialogs, fonts and frames
// that otherwise comes from the desktop's Xft.dpi.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "resources/resources.h"
#include "shell/saver.h"
#include "tools/velvet-shadow/command_line.h"
#include "shell/shell.h"
#include "tools/velvet-shadow/supervisor.h"
#include "win16/backend/shared/supervisor_link.h"
#include "win16/backend/desktop_backend.h"
#include "win16/backend/shared/handoff.h"
#include "win16/host.h"

namespace {
constexpr int EXIT_NO_ANSWER = 3;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_COMMAND_FAILED = 1;

// The command's id in the running instance, and what it says once done.
WORD CommandId(velvet::Command command) {
    switch (command) {
        case velvet::Command::Settings: return CMD_OPEN_SETTINGS;
        case velvet::Command::Activate: return CMD_ACTIVATE;
        case velvet::Command::Lock: return CMD_LOCK_NOW;
        case velvet::Command::Deactivate: return CMD_DEACTIVATE;
        case velvet::Command::Exit: return CMD_EXIT;
    }
    return CMD_OPEN_SETTINGS;
}

const char* Refusal(int code, const win16::backend::DesktopBackend& backend) {
    switch (code) {
        case CMD_REFUSED_NO_PASSWORD: return "no password is set: set one in the settings dialog first";
        case CMD_REFUSED_LOCKED: return "a protected display is up: only its password ends it";
        case CMD_REFUSED_NO_HOLD: return "another program holds the keyboard or the mouse: the display cannot lock";
        case CMD_REFUSED_CANNOT_LOCK: return backend.cannotLockReason();
        default: return "it refused";
    }
}

// xss-lock --transfer-sleep-lock hands its delay lock on sleep to the locker
// it runs, as the descriptor named in XSS_SLEEP_LOCK_FD: the machine sleeps
// once that is closed. A command closes it as soon as the running instance
// has answered (for --lock: the protected display is up and holds the
// input), not when --wait returns after the password.
void LetSleepLockGo() {
    const char* text = std::getenv("XSS_SLEEP_LOCK_FD");
    if (!text || !*text) {
        return;
    }
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(text, &end, 10);
    // Never one of the standard three, whatever the variable says.
    if (*end != '\0' || errno != 0 || fd <= STDERR_FILENO || fd > INT_MAX) {
        return;
    }
    close(static_cast<int>(fd));
}

// A command to the saver that runs on this display; never a saver itself.
int RunCommand(const velvet::CommandLine& line, win16::backend::DesktopKind kind) {
    using win16::backend::Instance;
    std::unique_ptr<win16::backend::DesktopBackend> backend = win16::backend::OpenDesktop(kind);
    Instance found = backend->lookUpInstance();
    if (found == Instance::NotRunning) {
        std::fputs("velvet-shadow: no saver runs on this display\n", stderr);
        return EXIT_COMMAND_FAILED;
    }
    if (found == Instance::Unreachable) {
        std::fprintf(stderr, "velvet-shadow: %s\n", backend->instanceProblem().c_str());
        return EXIT_COMMAND_FAILED;
    }
    if (line.command == velvet::Command::Settings) {
        // What a second start does: posted, answered on arrival.
        if (!backend->postToRunningInstance(0x0111, CMD_OPEN_SETTINGS, 0)) {
            std::fputs("velvet-shadow: the running instance on this display does not answer\n", stderr);
            return EXIT_COMMAND_FAILED;
        }
        return 0;
    }
    int answer = backend->sendCommand(CommandId(line.command));
    LetSleepLockGo();
    if (answer == win16::backend::HandOffChannel::COMMAND_UNFINISHED) {
        std::fputs("velvet-shadow: the running instance took the command but has not said that it is done\n",
                   stderr);
        return EXIT_COMMAND_FAILED;
    }
    if (answer < 0) {
        std::fputs("velvet-shadow: the running instance on this display does not answer\n", stderr);
        return EXIT_COMMAND_FAILED;
    }
    if (answer > 0) {
        std::fprintf(stderr, "velvet-shadow: refused: %s\n", Refusal(answer, *backend));
        return EXIT_COMMAND_FAILED;
    }
    if (line.wait) {
        backend->waitUntilDisplayDown();
    }
    return 0;
}

}  // namespace

// The started process is the supervisor (supervisor.cpp); the program itself
// runs in its child, which comes up with the protected display up when the
// supervisor starts it again after a crash of a locked display.
int main(int argc, char** argv) {
    velvet::CommandLine line = velvet::ParseCommandLine(argc, argv);
    switch (line.action) {
        case velvet::Action::Help:
            std::fputs(velvet::USAGE, stdout);
            return 0;
        case velvet::Action::Version:
            std::printf("velvet-shadow %s\n", velvet::PROGRAM_VERSION);
            std::printf("backends: %s\n", win16::backend::BuiltDesktops());
            return 0;
        case velvet::Action::Error:
            std::fprintf(stderr, "velvet-shadow: %s\n", line.error.c_str());
            return EXIT_USAGE;
        case velvet::Action::Command:
        case velvet::Action::Run:
            break;
    }
    win16::backend::DesktopKind kind;
    std::string why;
    if (!win16::backend::ChooseDesktop(kind, why)) {
        std::fprintf(stderr, "velvet-shadow: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    if (line.action == velvet::Action::Command) {
        return RunCommand(line, kind);
    }
    if (!win16::backend::Supervised()) {
        return Supervise(argv, kind);
    }
    using win16::backend::Instance;
    std::setlocale(LC_CTYPE, "");
    std::unique_ptr<win16::backend::DesktopBackend> backend = win16::backend::OpenDesktop(kind);
    Instance claim = backend->claimFirstInstance();
    if (claim == Instance::Unreachable) {
        std::fprintf(stderr, "velvet-shadow: %s\n", backend->instanceProblem().c_str());
        return EXIT_NO_ANSWER;
    }
    bool first = claim == Instance::First;
    if (first) {
        std::fprintf(stderr, "velvet-shadow: running on the %s backend\n", win16::backend::DesktopName(kind));
    }
    win16::StartLayer(*backend);
    // The unlock dialog's count of wrong passwords lives there, beside the
    // hand-off socket, so that a locked start after a crash finds it.
    win16::SetPrivateProfilePrefix(backend->privateFilePrefix());

    std::FILE* trace = nullptr;
    if (const char* path = std::getenv("VELVET_SHADOW_TRACE"); path && *path) {
        // The file is the user's alone and never a symbolic link; key and
        // character messages are written without their codes.
        trace = win16::OpenTraceFile(path);
        if (trace) {
            std::fprintf(stderr, "velvet-shadow: writing the trace of the program's calls to %s\n", path);
            win16::SetTrace(win16::TraceOptions{trace, false, false});
        } else if (errno == ELOOP) {
            std::fprintf(stderr, "velvet-shadow: %s is a symbolic link: running without a trace\n", path);
        } else {
            std::fprintf(stderr, "velvet-shadow: cannot write the trace to %s (%s): running without a trace\n", path,
                         std::strerror(errno));
        }
    }

    RegisterProgramResources();
    HINSTANCE instance = win16::NewInstance();
    HINSTANCE previous = first ? 0 : win16::AddRemoteInstance();
    win16::SetCurrentInstance(instance);
    std::string commandLine = win16::backend::LockedStart() ? LOCKED_START_COMMAND : "";
    int result = WinMain(instance, previous, commandLine.data(), SW_SHOWNORMAL);

    win16::SetTrace(win16::TraceOptions{});
    if (trace) std::fclose(trace);
    win16::StopLayer();
    if (!first && !backend->handedOff()) {
        std::fputs("velvet-shadow: the running instance on this display does not answer\n", stderr);
        return EXIT_NO_ANSWER;
    }
    return result;
}
