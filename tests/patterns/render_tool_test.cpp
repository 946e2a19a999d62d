// velvet-shadow-render from the outside: its errors, the pictures it
// writes, and the frames of its trace at the pattern timer's period.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

Result RunRender(const std::string& args) {
    // CTest runs the cases in parallel processes: each keeps its files apart.
    const std::string dir = ::testing::TempDir() + "render-" + std::to_string(getpid()) + "-";
    const std::string outFile = dir + "stdout.txt";
    const std::string errFile = dir + "stderr.txt";
    // A run that never ends fails the case instead of holding up the suite.
    const std::string command =
        "timeout 120 " + std::string(VS_RENDER_PATH) + " " + args + " >" + outFile + " 2>" + errFile;
    const int status = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
}

std::string Bytes(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

TEST(RenderTool, BadArgumentsGetOneLineAndExitCode2) {
    const std::string unwritable = "--out " + ::testing::TempDir() + "no-such-dir/x.png";
    const char* const cases[] = {
        "",                    // no pattern
        "Bogus",               // not a pattern
        "lines",               // names are case-sensitive
        "Lines Arc",           // two patterns
        "Lines --size 0x480",  "Lines --size 640",  "Lines --size 640x480x3", "Lines --size 99999x10",
        "Lines --frames 0",    "Lines --frames x",  "Lines --frames",         "Lines --speed 0",
        "Lines --speed 101",   "Lines --clock -1",  "Lines --clock 4294967296",
        "Lines --every 0",     "Lines --out x.bmp", "Lines --bogus 3",        "Lines -x",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const Result r = RunRender(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("velvet-shadow-render: ", 0), 0u) << r.err;
    }
    const Result r = RunRender("Lines " + unwritable);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

TEST(RenderTool, AFailedWriteIsAnError) {
    // Files that open but take no byte: the device that is always full, under each name.
    const std::string dir = ::testing::TempDir() + "render-full-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    for (const char* name : {"full.png", "full.gif"}) {
        std::filesystem::remove(dir + "/" + name);
        std::filesystem::create_symlink("/dev/full", dir + "/" + name);
    }
    const std::string cases[] = {
        "Lines --frames 3 --trace /dev/full",
        "Lines --frames 3 --out " + dir + "/full.png",
        "Dragon --frames 3 --out " + dir + "/full.gif",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const Result r = RunRender(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("velvet-shadow-render: cannot write ", 0), 0u) << r.err;
    }
    std::filesystem::remove_all(dir);
}

TEST(RenderTool, WritesPngAndGifOfTheRequestedSize) {
    const std::string png = ::testing::TempDir() + "render-test-" + std::to_string(getpid()) + ".png";
    const std::string gif = ::testing::TempDir() + "render-test-" + std::to_string(getpid()) + ".gif";
    ASSERT_EQ(RunRender("Squares --frames 40 --size 321x243 --out " + png).exitCode, 0);
    const std::string header = Bytes(png, 24);
    ASSERT_EQ(header.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
               (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
    };
    EXPECT_EQ(be32(16), 321);
    EXPECT_EQ(be32(20), 243);

    ASSERT_EQ(RunRender("Dragon --frames 30 --every 3 --size 200x360 --out " + gif).exitCode, 0);
    const std::string g = Bytes(gif, 10);
    ASSERT_EQ(g.substr(0, 6), "GIF89a");
    EXPECT_EQ(static_cast<unsigned char>(g[6]) | (static_cast<unsigned char>(g[7]) << 8), 200);
    EXPECT_EQ(static_cast<unsigned char>(g[8]) | (static_cast<unsigned char>(g[9]) << 8), 360);
    std::filesystem::remove(png);
    std::filesystem::remove(gif);
}

// The most memory a run of the renderer held, in kilobytes; -1 when it failed.
long PeakKilobytes(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string path = VS_RENDER_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Under the address sanitizer freed memory is held back for a while;
        // here it would look like memory the run kept.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

TEST(RenderTool, AGifIsWrittenAsItsFramesCome) {
    // Circles changes much of the screen each frame: kept frames would take
    // about 30 MB more for 200 of them at this size.
    const std::string gif = ::testing::TempDir() + "render-memory-" + std::to_string(getpid()) + ".gif";
    const long few = PeakKilobytes({"Circles", "--frames", "2", "--size", "600x600", "--out", gif});
    const long many = PeakKilobytes({"Circles", "--frames", "200", "--size", "600x600", "--out", gif});
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    EXPECT_LT(many - few, 8 * 1024) << few << " KB for 2 frames, " << many << " KB for 200";
    std::filesystem::remove(gif);
}

TEST(RenderTool, TraceMarksEachFrameAtTheTimersPeriod) {
    const struct {
        const char* args;
        std::vector<std::string> frames;
    } cases[] = {
        {"Lines --frames 3 --clock 1000 --trace -", {"1000 frame 0", "1050 frame 1", "1100 frame 2"}},
        {"Cube --frames 3 --speed 80 --trace -", {"0 frame 0", "20 frame 1", "40 frame 2"}},
        // The tick count wraps to 0 after its last value, and the frames go on.
        {"Cube --frames 3 --clock 4294967295 --trace -", {"4294967295 frame 0", "49 frame 1", "99 frame 2"}},
        // Beyond Speed 90 the period is the timer's resolution, 10 ms.
        {"Arc --frames 2 --speed 100 --trace -", {"0 frame 0", "10 frame 1"}},
        // None has no timer: its display is painted once.
        {"None --frames 5 --trace -", {"0 frame 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunRender(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> frames;
        std::istringstream in(r.out);
        int drawing = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find(" frame ") != std::string::npos) {
                frames.push_back(line);
            }
            drawing += line.find(" SetViewportExt(hdc, 640, 480)") != std::string::npos;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(drawing, static_cast<int>(c.frames.size()));  // each frame sets up the surface
    }
}

}  // namespace
