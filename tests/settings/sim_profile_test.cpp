// The whole program on the simulator, started with a profile: the loaded
// Minutes decide when the display comes up, Speed the pattern timer's period,
// Pattern None no pattern timer at all; and a Protect value without a
// password gives its message and stays in the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The status is the raw value from pclose, so 0 means a normal exit with code 0. The initial -1
// makes a run that could not start fail the same check.
struct SimRun {
    std::vector<std::string> trace;
    int status = -1;
};

// Binary mode keeps \r\n as it is for byte comparison. A file that cannot be opened gives an empty
// string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class SimProfile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds
        // the real directory name.
        std::string pattern = (fs::temp_directory_path() / "vs-sim-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        profile_ = dir_ / "win.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    SimRun Run(const std::string& profileText, unsigned until, const std::string& script = "") {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the simulator starts.
        std::ofstream(profile_, std::ios::binary) << profileText;
        // The quotes keep a path with blanks as one shell word. The trace goes to standard output,
        // which the pipe reads.
        std::string command = std::string(VS_SIM_PATH) + " --profile '" + profile_.string() + "' --until " +
                              std::to_string(until) + " --trace -";
        if (!script.empty()) {
            fs::path scriptPath = dir_ / "script";
            std::ofstream(scriptPath) << script;
            command += " --script '" + scriptPath.string() + "'";
        }
        SimRun run;
        std::FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) {
            ADD_FAILURE() << "cannot run " << command;
            return run;
        }
        // A trace line of 4096 characters or more would arrive as several entries.
        char line[4096];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            run.trace.push_back(text);
        }
        // pclose waits for the simulator to end, so it comes after the output has been read to its
        // end.
        run.status = ::pclose(out);
        return run;
    }

    // The first trace line holding `text`.
    static std::optional<std::string> First(const SimRun& run, const std::string& text) {
        // Callers turn a missing line into "none", so a failed comparison prints readable text.
        for (const std::string& line : run.trace) {
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        return std::nullopt;
    }

    fs::path dir_;
    fs::path profile_;
};

TEST_F(SimProfile, LoadedSettingsDriveTheTimersAndTheDisplay) {
    struct Case {
        const char* name;
        const char* section;
        unsigned activation;                // the virtual time the display comes up
        std::optional<unsigned> period;     // of the pattern timer; none for the pattern None
    };
    // The activation is Minutes times 60000, and the period is 100 minus Speed: 70 gives 30 and
    // 100 gives 0. The rejected values in the last row fall back to 10 minutes and speed 50, hence
    // 600000 and 50.
    const Case cases[] = {
        {"speed 70, one minute", "Speed=70\nMinutes=1\nPattern=Cube\n", 60000, 30},
        {"speed 100, three minutes", "Speed=100\nMinutes=3\nPattern=Lines\n", 180000, 0},
        {"pattern None", "Speed=70\nMinutes=2\nPattern=None\n", 120000, std::nullopt},
        {"values out of range give the defaults", "Speed=101\nMinutes=0\nPattern=cube\n", 600000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run goes on 1000 past the activation, so the calls made at that moment are in the
        // trace.
        SimRun run = Run(std::string("[Velvet Shadow]\nAutoload=Off\n") + c.section, c.activation + 1000);
        ASSERT_EQ(run.status, 0);
        // The trailing blank ends the number, so 60000 cannot match the start of 600000.
        const std::string at = std::to_string(c.activation) + " ";
        EXPECT_EQ(First(run, "KillTimer(0, 1)").value_or("none"), at + "KillTimer(0, 1) -> 1");
        // Searching backwards from position 0 tests for a prefix, so only the time is compared and
        // not the call's result.
        EXPECT_EQ(First(run, "ShowWindow(2, 3)").value_or("none").rfind(at, 0), 0u);
        std::optional<std::string> patternTimer = First(run, "SetTimer(0, 2, ");
        if (c.period) {
            EXPECT_EQ(patternTimer.value_or("none"),
                      at + "SetTimer(0, 2, " + std::to_string(*c.period) + ", proc) -> 2");
        } else {
            EXPECT_FALSE(patternTimer) << *patternTimer;
        }
    }
}

TEST_F(SimProfile, ProtectionWithoutAPasswordIsRefusedAndKept) {
    const std::string profile = "[Velvet Shadow]\r\nAutoload=Off\r\nProtect=On\r\nPassword=None\r\n";
    // The key press at 100 answers the message box; the rest of the start waits for it.
    SimRun run = Run(profile, 20000, "100 key Return\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(First(run, "MessageBox(").value_or("none"),
              "0 MessageBox(2, \"Someone may have tampered with your password\", \"Velvet Shadow\", 16)");
    // The call and its return are separate trace lines, at 0 and 100.
    EXPECT_EQ(First(run, "MessageBox ->").value_or("none"), "100 MessageBox -> 1");
    // The first timer is set at 100, not 0, which shows that the settings are loaded and the
    // message answered before any timer starts.
    EXPECT_EQ(First(run, "SetTimer(").value_or("none"), "100 SetTimer(0, 1, 15000, proc) -> 1");
    // The file must still hold Protect=On, byte for byte, so the next start asks again.
    EXPECT_EQ(Slurp(profile_), profile);
}

}  // namespace
