// velvet-shadow: the program on the real X11 desktop. Connects to the display
// (a missing one ends the start with a one-line message), finds out whether
// another start runs on it, and runs WinMain on the X11 backend. A second
// start hands over to the first and ends with WinMain's 1.
//
// The locale's character type is taken from the environment, so that the
// input method knows the user's dead keys and compose sequences.
//
// VELVET_SHADOW_TRACE=FILE writes the trace of the program's calls into the
// layer to FILE, for finding out what it did on a real desktop. What was
// typed is never in it: key and character messages go without their codes.
// VELVET_SHADOW_SCALE=N (1 to 8) sets the scale of dialogs, fonts and frames
// that otherwise comes from the desktop's Xft.dpi.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "resources/resources.h"
#include "shell/shell.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/host.h"

int main() {
    std::setlocale(LC_CTYPE, "");
    std::unique_ptr<win16::backend::X11Backend> backend = win16::backend::X11Backend::open();
    bool first = backend->claimFirstInstance();
    win16::StartLayer(*backend);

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
    char commandLine[] = "";
    int result = WinMain(instance, previous, commandLine, SW_SHOWNORMAL);

    win16::SetTrace(win16::TraceOptions{});
    if (trace) std::fclose(trace);
    win16::StopLayer();
    return result;
}
