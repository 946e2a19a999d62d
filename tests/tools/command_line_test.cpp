/*
 * Checks how the program's arguments turn into an action, a command and a wait flag. One table
 * lists arguments that must be accepted, with the expected result; the other lists mistakes, with
 * a fragment that the error text must contain. Both go through one helper that supplies the
 * program's name, so the tables hold only what a user would type after it.
 */
#include "tools/velvet-shadow/command_line.h"

#include <gtest/gtest.h>

#include <vector>

using velvet::Action;
using velvet::Command;

namespace {

velvet::CommandLine Parse(std::vector<const char*> args) {
    // The parser is handed a main-style array with the name at index 0, so {"--lock", "--wait"}
    // arrives with a count of 3. The vector is a copy, so the insert leaves the table's row as it
    // was.
    args.insert(args.begin(), "velvet-shadow");
    return velvet::ParseCommandLine(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(CommandLine, OptionsAndCommands) {
    struct Case {
        std::vector<const char*> args;
        Action action;
        Command command;
        bool wait;
    };
    const std::vector<Case> cases = {
        {{}, Action::Run, Command::Settings, false},
        {{"--help"}, Action::Help, Command::Settings, false},
        {{"-h"}, Action::Help, Command::Settings, false},
        {{"--version"}, Action::Version, Command::Settings, false},
        // --help wins over whatever else is there, unknown options included.
        {{"--exit", "--help"}, Action::Help, Command::Settings, false},
        {{"--settings"}, Action::Command, Command::Settings, false},
        {{"--activate"}, Action::Command, Command::Activate, false},
        {{"--lock"}, Action::Command, Command::Lock, false},
        {{"--lock", "--wait"}, Action::Command, Command::Lock, true},
        {{"--wait", "--lock"}, Action::Command, Command::Lock, true},
        {{"--deactivate"}, Action::Command, Command::Deactivate, false},
        {{"--exit"}, Action::Command, Command::Exit, false},
        {{"--exit", "--exit"}, Action::Command, Command::Exit, false},
    };
    for (const Case& c : cases) {
        velvet::CommandLine line = Parse(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(line.action, c.action) << line.error;
        // In rows for Run, Help and Version the last two columns are fillers, so they are compared
        // only when a command is expected.
        if (c.action == Action::Command) {
            EXPECT_EQ(line.command, c.command);
            EXPECT_EQ(line.wait, c.wait);
        }
    }
}

TEST(CommandLine, MistakesAreErrorsThatSayWhat) {
    struct Case {
        std::vector<const char*> args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "\"--frobnicate\""},
        {{"-x"}, "\"-x\""},
        {{"settings"}, "\"settings\""},
        {{"--exit", "--lock"}, "one command at a time"},
        {{"--wait"}, "--wait goes with --lock"},
        {{"--activate", "--wait"}, "--wait goes with --lock"},
    };
    for (const Case& c : cases) {
        velvet::CommandLine line = Parse(c.args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(line.action, Action::Error);
        EXPECT_NE(line.error.find(c.said), std::string::npos) << line.error;
    }
}
