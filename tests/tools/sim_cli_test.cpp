// The simulator's command line: clear one-line errors with exit code 2 for
// bad options, malformed scripts and unwritable files; a run that went as
// asked exits 0, and a program that ends by itself closes the trace with
// its result.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// What one simulator process left behind: its exit code, or -1 when the shell did not exit
// normally, and both output streams in full.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs the simulator through the shell and waits for it. The arguments are pasted in unquoted, so
// the shell splits them at spaces, and an empty script means that no --script option is passed at
// all.
Outcome RunSim(const std::string& args, const std::string& script = "") {
    // Test cases run in parallel processes: each keeps its files apart.
    std::string dir = ::testing::TempDir() + "sim_cli_" + std::to_string(getpid()) + "_";
    std::string scriptPath = dir + "script.txt";
    // The temporary stream closes at the end of this statement, so the script is wholly on disk
    // before the simulator opens it.
    std::ofstream(scriptPath) << script;
    std::string outPath = dir + "out.txt";
    std::string errPath = dir + "err.txt";
    std::string cmd = std::string(VS_SIM_PATH) + " " + args;
    if (!script.empty()) {
        cmd += " --script " + scriptPath;
    }
    // With /dev/null as its input, the simulator cannot wait for, or swallow, the input of the
    // test binary.
    cmd += " >" + outPath + " 2>" + errPath + " </dev/null";
    int status = std::system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // system() returns a wait status, not the exit code: an exit with 2 has to be unpacked by
    // WEXITSTATUS before it compares equal to 2.
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

// One command line or script to be refused. The name becomes part of the test's name, so it must
// be unique and made of letters, digits and underscores; says is a fragment of the expected
// message.
struct BadCase {
    const char* name;
    const char* args;
    const char* script;
    const char* says;
};

class SimRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimRejects, WithOneLineAndExitTwo) {
    const BadCase& c = GetParam();
    Outcome o = RunSim(std::string("--profile /dev/null ") + c.args, c.script);
    EXPECT_EQ(o.code, 2);
    // Exactly one newline: an empty error stream fails here, and so does a message followed by
    // further lines of help.
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    SimCli, SimRejects,
    ::testing::Values(BadCase{"unknown_option", "--fast", "", "unknown option \"--fast\""},
                      BadCase{"bad_screen", "--screen 800by600", "", "bad screen size"},
                      BadCase{"bad_until", "--until soon", "", "bad time"},
                      BadCase{"unwritable_trace", "--trace /nonexistent/dir/t.txt", "", "cannot write the trace"},
                      BadCase{"unwritable_shot", "--shot 10:/nonexistent/dir/s.png", "", "cannot write"},
                      // Opened, but every write fails.
                      BadCase{"full_trace", "--until 100 --trace /dev/full", "", "cannot write the trace /dev/full"},
                      BadCase{"unknown_event", "", "100 move 1 1\n200 jump 3\n", ":2: unknown event \"jump\""},
                      BadCase{"time_going_back", "", "500 key a\n400 key b\n", ":2: time 400 comes before"},
                      BadCase{"bad_key", "", "# a comment\n10 key Hyper\n", ":2: unknown key \"Hyper\""},
                      BadCase{"move_without_y", "", "10 move 3\n", ":1: \"move\" takes X Y"},
                      // Coordinates beyond the layer's 16 bits, which would otherwise wrap or be cut.
                      BadCase{"move_beyond_16_bits", "", "10 move 65636 5\n", ":1: \"move\" takes X and Y from"},
                      BadCase{"click_beyond_16_bits", "", "10 click left 5 -32769\n", ":1: \"click\" takes X and Y from"},
                      BadCase{"caret_beyond_long", "", "10 caret 99999999999999999999 5\n", ":1: \"caret\" takes X and Y"},
                      BadCase{"bad_scale", "--scale 0", "", "bad scale"},
                      BadCase{"bad_monitor", "--monitor 800x600", "", "bad monitor \"800x600\" (WxH+X+Y)"},
                      BadCase{"monitor_off_the_screen", "--monitor 800x600+300+0", "",
                              "a monitor of 800x600 at 300,0 does not fit the screen"},
                      BadCase{"bad_item_part", "", "10 click-item 350 middle\n", ":1: \"click-item\" takes top or bottom"},
                      BadCase{"text_not_utf8", "", "10 type ab\xff\n", ":1: \"type\" takes UTF-8 text"},
                      BadCase{"text_overlong_utf8", "", "10 type a\xc1\x81\n", ":1: \"type\" takes UTF-8 text"},
                      // Found on the screen when due: the settings dialog is open by then.
                      BadCase{"no_such_control", "", "100 move 5 5\n200 click-item 999\n",
                              ":2: no visible control with id 999"},
                      BadCase{"no_such_menu_item", "", "100 menu 555\n", ":1: no menu item 555"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimCli, ProgramThatEndsWritesItsResultLast) {
    // No timer can be had: the program tells and ends with 0 once the box is answered.
    Outcome o = RunSim("--profile /dev/null --timers 0 --trace -", "1000 key Return\n");
    EXPECT_EQ(o.code, 0) << o.err;
    ASSERT_FALSE(o.out.empty());
    // The search starts before the final newline, so it finds the one that ends the line before.
    // For "a\nb\n" it starts at index 2, finds index 1 and leaves "b\n". With a single line
    // nothing is found, and npos + 1 wraps to 0, which keeps the whole text.
    std::string last = o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1);
    // The time is that of the scripted Return key, so the program must end at the very virtual
    // time at which the box is answered.
    EXPECT_EQ(last, "1000 exit 0\n");
}

TEST(SimCli, ScaleMakesTheDialogsLarger) {
    // The settings dialog, 140 dialog units wide: 280 pixels, 560 at scale 2.
    Outcome plain = RunSim("--profile /dev/null --until 100 --trace -");
    Outcome doubled = RunSim("--profile /dev/null --until 100 --trace - --scale 2 --screen 1280x960");
    EXPECT_EQ(doubled.code, 0) << doubled.err;
    // The fragment stops before the height, so only the origin and the width are pinned.
    EXPECT_NE(plain.out.find(", {0, 0, 280, "), std::string::npos);
    EXPECT_NE(doubled.out.find(", {0, 0, 560, "), std::string::npos);
}

TEST(SimCli, StoppedRunExitsZeroAndTakesItsShots) {
    std::string shot = ::testing::TempDir() + "sim_cli_shot_" + std::to_string(getpid()) + ".png";
    // A picture left by an earlier process with the same id would otherwise satisfy the check
    // below.
    std::remove(shot.c_str());
    Outcome o = RunSim("--profile /dev/null --until 2000 --shot 1000:" + shot);
    EXPECT_EQ(o.code, 0) << o.err;
    std::ifstream png(shot, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    // A PNG file starts with a non-text byte and then the letters PNG, hence the offset of 1. The
    // array starts as zeros, so a missing file fails this comparison too.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
