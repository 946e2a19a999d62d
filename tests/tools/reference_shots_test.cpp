// The screen as a user sees it, compared exactly with the reference pictures
// in tests/reference/: the settings dialog at start, the close question over
// it, and the unlock dialog over a protected display. Each picture comes from
// its script and profile there, played by the simulator;
// scripts/make-reference-shots makes the pictures again after a deliberate
// change of the look.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/pixels.h"
#include "tests/support/program_run.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReferenceShots : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceShots, ScreenIsTheReferencePicture) {
    const std::string name = GetParam();
    const std::string dir = std::string(VS_SOURCE_DIR) + "/tests/reference/";
    test_support::ProgramRun run(ReadFile(dir + name + ".ini"), 1024, 768);
    const std::string shot = run.dir() + "/" + name + ".png";
    // The script's picture goes to the run's own folder.
    std::string script = std::regex_replace(ReadFile(dir + name + ".script"), std::regex("shot " + name + "\\.png"),
                                            "shot " + shot);
    run.run(script, 600000);
    EXPECT_EQ(test_support::ComparePngFiles(shot, dir + name + ".png", "reference_" + name), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ReferenceShots, ::testing::Values("settings", "messagebox", "unlock"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
