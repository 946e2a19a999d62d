/*
 * Turns the program's arguments into one CommandLine value, on which main decides what to run, and
 * holds the help text main prints. Arguments are read from left to right, and commands are looked
 * up in a table. The first argument that settles the outcome, a request for help or the version or
 * a mistake, ends the reading. Nothing is printed here: errors travel back as text in the result.
 */
#include "tools/velvet-shadow/command_line.h"

#include <cstring>

namespace velvet {

const char* const USAGE =
    "Usage: velvet-shadow [OPTION]\n"
    "A line-art screen saver. With no option it starts, watches for idle time and puts\n"
    "up its display; a start while it runs opens the running one's settings dialog.\n"
    "\n"
    "Commands to the saver that runs on this display:\n"
    "  --settings     open its settings dialog\n"
    "  --activate     put the display up now\n"
    "  --lock         put the display up now, protected by the password\n"
    "  --lock --wait  the same, and return only once the display is down again\n"
    "  --deactivate   count as activity: take a display without protection down\n"
    "  --exit         end the saver (not while a protected display is up)\n"
    "Each exits 0 when done, and 1 with a message when no saver runs or it refused.\n"
    "\n"
    "  --help         print this and exit\n"
    "  --version      print the version and exit\n";

namespace {

struct Named {
    const char* name;
    Command command;
};

// A new command also needs its case in main.cpp's CommandId, which otherwise falls back to opening
// the settings.
constexpr Named COMMANDS[] = {
    {"--settings", Command::Settings}, {"--activate", Command::Activate}, {"--lock", Command::Lock},
    {"--deactivate", Command::Deactivate}, {"--exit", Command::Exit},
};

// Starts from a fresh CommandLine, so no command or wait flag read before the mistake reaches the
// caller.
CommandLine Fail(std::string error) {
    CommandLine line;
    line.action = Action::Error;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool haveCommand = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            line.action = Action::Help;
            return line;
        }
        if (std::strcmp(arg, "--version") == 0) {
            line.action = Action::Version;
            return line;
        }
        if (std::strcmp(arg, "--wait") == 0) {
            line.wait = true;
            continue;
        }
        const Named* found = nullptr;
        for (const Named& named : COMMANDS) {
            if (std::strcmp(arg, named.name) == 0) {
                found = &named;
            }
        }
        if (!found) {
            return Fail(std::string("unknown option \"") + arg + "\" (--help lists the options)");
        }
        // Repeating a command is harmless, but "--lock --exit" fails and names --exit. haveCommand
        // is needed because line.command starts as Settings, which would make a first --lock look
        // like a second command.
        if (haveCommand && found->command != line.command) {
            return Fail(std::string("one command at a time: ") + arg + " after another");
        }
        haveCommand = true;
        line.action = Action::Command;
        line.command = found->command;
    }
    // Checked only after the loop, so --wait may stand before or after --lock.
    if (line.wait && !(haveCommand && line.command == Command::Lock)) {
        return Fail("--wait goes with --lock only");
    }
    return line;
}

}  // namespace velvet
