// The trace of the real program never holds what was typed: key and character
// messages, wherever a call writes one, lose their codes; the simulator's
// trace keeps them. The trace file is the user's alone and never reached
// through a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/pump.h"
#include "tests/support/trace_capture.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;

// Checks two things about the trace: what it writes of key messages, and how its file is opened.
// TraceOfTyping runs a window on a headless desktop and returns the captured text, KeyParams picks
// the key parameters out of it, and the two KeyTrace tests compare them with the codes dropped and
// kept. The TraceFile tests call OpenTraceFile in a temporary directory of their own and look at
// mode, content and links.
HWND typedInto = 0;

// Hands every message on, so key messages also pass through DefWindowProc, one of the calls whose
// trace lines KeyParams reads.
LRESULT TypedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Types "q" and Alt+F into a focused window through the program's own
// message loop, and makes the calls a program may make with key messages
// itself. Returns the trace written with `keepKeyCodes`.
std::string TraceOfTyping(bool keepKeyCodes) {
    win16::backend::HeadlessBackend desktop{640, 480, true};
    win16::StartLayer(desktop);
    WNDCLASS wc{};
    wc.lpfnWndProc = TypedProc;
    wc.lpszClassName = "Typed";
    EXPECT_TRUE(RegisterClass(&wc));
    typedInto = CreateWindow("Typed", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
    SetFocus(typedInto);

    // Only schedules the event; it arrives when the message loop below reaches that time. snprintf
    // cuts the text to the event's buffer and always ends it.
    auto key = [&](std::uint32_t at, EventKind kind, UINT vk, const char* text, bool alt) {
        InputEvent e;
        e.kind = kind;
        e.vk = static_cast<std::uint16_t>(vk);
        e.alt = alt;
        std::snprintf(e.text, sizeof e.text, "%s", text);
        desktop.scheduleInput(at, e);
    };
    // Key and character give different numbers: the key Q is 81, the typed q is 113. With Alt
    // held, F comes as the system messages instead, 70 for the key and 102 for the character.
    key(100, EventKind::KeyDown, 'Q', "q", false);
    key(110, EventKind::KeyUp, 'Q', "", false);
    key(200, EventKind::KeyDown, 'F', "f", true);
    key(210, EventKind::KeyUp, 'F', "", true);
    // Well after the last key at 210, so the loop has handled them all before it ends.
    desktop.stopAt(400);

    win16::TraceOptions options;
    options.keepKeyCodes = keepKeyCodes;
    test_support::TraceCapture capture(options);

    // The second parameter is 2883585 in decimal, the number the tests look for to tell these
    // direct calls from the typed keys.
    SendMessage(typedInto, WM_CHAR, 'z', 0x002C0001);
    // Posted messages wait in the queue, so they have to be posted before the loop runs.
    PostMessage(typedInto, WM_KEYDOWN, 'Z', 0x002C0001);
    SendMessage(typedInto, WM_GETDLGCODE, VK_TAB, 0);
    // Here the character travels in lParam; wParam holds only the command.
    PostMessage(typedInto, WM_SYSCOMMAND, SC_KEYMENU, 'f');
    test_support::PumpUntilStopped();

    std::string trace = capture.take();
    win16::StopLayer();
    return trace;
}

// Each key message's parameters as written, by message: "{hwnd, msg, w, l}"
// in a MSG, "(hwnd, msg, w, l" in SendMessage, PostMessage, DefWindowProc.
std::multimap<int, std::string> KeyParams(const std::string& trace) {
    // The numbers are the key and character messages, then WM_GETDLGCODE (135) and WM_SYSCOMMAND
    // (274). From "(5, 258, 122, 2883585" the groups give 258, 122 and 2883585.
    static const std::regex message(R"([{(]\d+, (256|257|258|260|261|262|135|274), ([^,)}]+), ([^,)}]+))");
    std::multimap<int, std::string> found;
    for (std::sregex_iterator i(trace.begin(), trace.end(), message), end; i != end; ++i) {
        int msg = std::stoi((*i)[1]);
        if (msg == WM_SYSCOMMAND) {
            // Other system commands carry no typed character, so they are passed over.
            if ((*i)[2] != std::to_string(SC_KEYMENU)) {
                continue;
            }
            found.emplace(msg, (*i)[3]);
        } else {
            found.emplace(msg, std::string((*i)[2]) + ", " + std::string((*i)[3]));
        }
    }
    return found;
}

TEST(KeyTrace, TheRealProgramsTraceWritesNoKeyCode) {
    std::multimap<int, std::string> params = KeyParams(TraceOfTyping(false));
    for (UINT msg : {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR, WM_GETDLGCODE, WM_SYSCOMMAND}) {
        // Without this check a trace with no key lines at all would pass the loop below.
        EXPECT_GT(params.count(static_cast<int>(msg)), 0u) << "no line of message " << msg;
    }
    for (const auto& [msg, written] : params) {
        // Both parameters must read "key", but for a menu key only lParam was collected, so a
        // single word is expected.
        EXPECT_EQ(written, msg == WM_SYSCOMMAND ? "key" : "key, key") << "message " << msg;
    }
}

TEST(KeyTrace, TheSimulatorsTraceKeepsTheCodes) {
    std::string trace = TraceOfTyping(true);
    std::multimap<int, std::string> params = KeyParams(trace);
    // Whether a line of `msg` was written with parameters that start with `written`.
    auto has = [&](UINT msg, const std::string& written) {
        auto [first, last] = params.equal_range(static_cast<int>(msg));
        for (auto i = first; i != last; ++i) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. The comma in "113, " keeps longer numbers from matching.
            if (i->second.rfind(written, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    // 122 is the z that was sent directly; 113 in the next check is the q typed through the loop.
    EXPECT_TRUE(has(WM_CHAR, "122, 2883585")) << trace;
    EXPECT_TRUE(has(WM_CHAR, "113, ")) << trace;
    EXPECT_TRUE(has(WM_KEYUP, "81, ")) << trace;
    EXPECT_TRUE(has(WM_SYSKEYDOWN, "70, ")) << trace;
    EXPECT_TRUE(has(WM_SYSCHAR, "102, ")) << trace;
    EXPECT_TRUE(has(WM_KEYDOWN, "90, 2883585")) << trace;
    EXPECT_TRUE(has(WM_GETDLGCODE, std::to_string(VK_TAB) + ", 0")) << trace;
    EXPECT_TRUE(has(WM_SYSCOMMAND, std::to_string('f'))) << trace;
}

class TraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so it needs a writable string,
        // which then holds the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "vs-trace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Under this mask a file created with the usual 0666 would end as 0644, so a mode of 0600
        // has to come from OpenTraceFile. The mask belongs to the whole process, hence the restore
        // in TearDown.
        oldMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask_);
        std::filesystem::remove_all(dir_);
    }
    static mode_t Mode(const std::filesystem::path& path) {
        struct stat st {};
        // lstat looks at the path itself and does not follow a link.
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path dir_;
    mode_t oldMask_ = 0;
};

TEST_F(TraceFile, IsMadeForTheUserAloneAndAppendedTo) {
    std::filesystem::path path = dir_ / "trace";
    std::FILE* out = win16::OpenTraceFile(path.string());
    ASSERT_NE(out, nullptr);
    std::fputs("first\n", out);
    std::fclose(out);
    EXPECT_EQ(Mode(path), 0600u);

    // A second opening must add to the file; one that truncated would leave only "second".
    out = win16::OpenTraceFile(path.string());
    ASSERT_NE(out, nullptr);
    std::fputs("second\n", out);
    std::fclose(out);
    EXPECT_EQ(Read(path), "first\nsecond\n");
}

TEST_F(TraceFile, AnExistingFileOthersMayReadIsNarrowed) {
    std::filesystem::path path = dir_ / "trace";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is opened again.
    std::ofstream(path) << "old\n";
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::FILE* out = win16::OpenTraceFile(path.string());
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Read(path), "old\n");
}

TEST_F(TraceFile, ASymbolicLinkIsRefused) {
    std::filesystem::path target = dir_ / "elsewhere";
    std::ofstream(target) << "kept\n";
    // Readable by others on purpose: if the link were followed and the mode narrowed, the target
    // would no longer be 0644 at the end.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    std::filesystem::path link = dir_ / "trace";
    std::filesystem::create_symlink(target, link);
    std::filesystem::path dangling = dir_ / "dangling";
    // Opening for creation through this link could create the file it names, which the last check
    // rules out.
    std::filesystem::create_symlink(dir_ / "missing", dangling);

    for (const std::filesystem::path& path : {link, dangling}) {
        // Cleared so that the ELOOP of the first path cannot count for the second.
        errno = 0;
        EXPECT_EQ(win16::OpenTraceFile(path.string()), nullptr) << path;
        EXPECT_EQ(errno, ELOOP) << path;
    }
    EXPECT_EQ(Read(target), "kept\n");
    EXPECT_EQ(Mode(target), 0644u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
