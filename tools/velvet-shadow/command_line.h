// The program's command line. With no arguments the program runs as the
// saver; the options either print and end (--help, --version) or send one
// command to the running instance on this display and end with its answer.
#pragma once
#include <cstdint>
#include <string>

namespace velvet {

// The version the About box shows.
constexpr const char* PROGRAM_VERSION = "3.06";

enum class Action {
    Run,      // no arguments: the saver itself
    Help,     // print USAGE, exit 0
    Version,  // print the version, exit 0
    Command,  // send `command` to the running instance
    Error,    // `error` says what was wrong; exit 2
};

// What a command asks of the running instance.
enum class Command : std::uint16_t {
    Settings,    // open the settings dialog (what a second start does)
    Activate,    // the display now, as the idle timeout would put it up
    Lock,        // the display now, protected
    Deactivate,  // counts as activity; takes a plain display down
    Exit,        // end the running instance
};

struct CommandLine {
    Action action = Action::Run;
    Command command = Command::Settings;
    bool wait = false;  // --lock --wait: return once the display is down again
    std::string error;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

extern const char* const USAGE;

}  // namespace velvet
