/*
 * Ends a display backend's process, at once on a fatal error or by way of a stop signal. The
 * signal handler only writes the signal's number into a pipe; StopSignalCame later reads the other
 * end and decides whether to stop. Die leaves directly, after removing the socket file of the
 * channel set beforehand, if there is one.
 */
#include "win16/backend/shared/process_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "win16/backend/shared/handoff.h"

namespace win16::backend {
namespace {

// What the process-wide handlers need: the socket file to remove on the way
// out, and the signal pipe.
HandOffChannel* exitChannel = nullptr;
int signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
    // write() may change errno under the code that the signal interrupted.
    int saved = errno;
    auto c = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

void SetExitChannel(HandOffChannel* channel) { exitChannel = channel; }

void Die(const char* format, ...) {
    if (exitChannel) {
        exitChannel->removeSocketFile();
    }
    std::va_list args;
    va_start(args, format);
    std::fputs("velvet-shadow: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    // _exit() does not flush stdio buffers.
    std::fflush(nullptr);
    _exit(2);
}

int InstallStopSignalPipe(int flags) {
    // Made before the handlers that write to it. Non-blocking, so that a full pipe cannot stall
    // the handler and the reading loop ends once the pipe is empty.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
    return signalPipe[0];
}

bool StopSignalCame(int fd, bool locked) {
    unsigned char signals[64];
    bool stop = false;
    ssize_t n;
    while ((n = read(fd, signals, sizeof signals)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (signals[i] != SIGHUP || !locked) {
                stop = true;
            } else {
                std::fputs("velvet-shadow: hang-up ignored: the display is locked\n", stderr);
            }
        }
    }
    return stop;
}

}  // namespace win16::backend
