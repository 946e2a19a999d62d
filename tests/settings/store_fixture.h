// What the settings and password store tests share: a profile file of their
// own, the layer on the headless desktop with a hidden saver window, check
// boxes that answer BM_GETCHECK, and the trace of the calls made.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sodium.h>
#include <vector>

#include "password/password.h"
#include "settings/settings.h"
#include "shell/saver.h"
#include "shell/shell.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace store_test {

// One password and its hash, made once for every test that needs a stored
// password: each hash costs tens of milliseconds and 64 MB.
constexpr const char KNOWN_PASSWORD[] = "Secret-42";
inline const std::string& KnownHash() {
    static const std::string hash = [] {
        char out[crypto_pwhash_STRBYTES];
        EXPECT_GE(sodium_init(), 0);
        EXPECT_EQ(crypto_pwhash_str(out, KNOWN_PASSWORD, sizeof KNOWN_PASSWORD - 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                    crypto_pwhash_MEMLIMIT_INTERACTIVE),
                  0);
        return std::string(out);
    }();
    return hash;
}

// The check state of each box, and how often anything tried to set one.
inline std::map<HWND, int>& BoxChecks() {
    static std::map<HWND, int> checks;
    return checks;
}
inline int& BoxSetCheckCalls() {
    static int calls = 0;
    return calls;
}

inline LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case BM_GETCHECK:
            return BoxChecks()[hwnd];
        case BM_SETCHECK:
            ++BoxSetCheckCalls();
            BoxChecks()[hwnd] = wParam;
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

inline LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vs-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "win.ini").string();
        win16::SetProfilePath(path_);
        win16::StartLayer(backend_);
        BoxChecks().clear();
        BoxSetCheckCalls() = 0;

        instance_ = win16::NewInstance();
        WNDCLASS owner{};
        owner.lpfnWndProc = OwnerProc;
        owner.hInstance = instance_;
        owner.lpszClassName = "StoreTestOwner";
        ASSERT_TRUE(RegisterClass(&owner));
        WNDCLASS box{};
        box.lpfnWndProc = BoxProc;
        box.hInstance = instance_;
        box.lpszClassName = "StoreTestBox";
        ASSERT_TRUE(RegisterClass(&box));
        owner_ = CreateWindow("StoreTestOwner", "Velvet Shadow", WS_POPUP, 0, 0, 1024, 768, 0, 0, instance_, nullptr);
        ASSERT_NE(owner_, 0);
        Restart();

        traceFile_ = ::open_memstream(&traceText_, &traceLength_);
        win16::SetTrace({traceFile_, false});
    }

    void TearDown() override {
        win16::SetTrace({});
        std::fclose(traceFile_);
        std::free(traceText_);
        win16::StopLayer();
        win16::SetProfilePath("");
        std::filesystem::remove_all(dir_);
    }

    // The program's state as at a new start, with the hidden saver window made.
    void Restart() {
        ResetProgram();
        saverState.instance = instance_;
        saverState.saverWindow = owner_;
    }

    void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Get() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // A check box child of the saver window, disabled as the settings
    // dialog leaves it without a password.
    HWND MakeBox(const char* text, int check, bool enabled = true) {
        DWORD style = WS_CHILD | WS_VISIBLE | (enabled ? 0 : WS_DISABLED);
        HWND box = CreateWindow("StoreTestBox", text, style, 0, 0, 60, 20, saverState.saverWindow, 0, instance_,
                                nullptr);
        EXPECT_NE(box, 0);
        BoxChecks()[box] = check;
        return box;
    }

    // Answers the next message box with the Enter key.
    void AnswerMessageBox() {
        std::uint32_t now = backend_.now();
        win16::backend::InputEvent down;
        down.kind = win16::backend::EventKind::KeyDown;
        down.vk = VK_RETURN;
        win16::backend::InputEvent up = down;
        up.kind = win16::backend::EventKind::KeyUp;
        backend_.scheduleInput(now + 10, down);
        backend_.scheduleInput(now + 20, up);
    }

    // LoadSettings; false when it waited for input that never came (a
    // message box that nobody answers).
    bool Load() {
        try {
            LoadSettings();
            return true;
        } catch (const win16::RunStopped&) {
            return false;
        }
    }

    // The trace lines since the last call, without their times, of the calls
    // whose names start with one of `names`.
    std::vector<std::string> TakeTrace(const std::vector<std::string>& names) {
        std::fflush(traceFile_);
        std::string all(traceText_, traceLength_);
        std::vector<std::string> lines;
        std::istringstream in(all.substr(traceTaken_));
        traceTaken_ = all.size();
        for (std::string line; std::getline(in, line);) {
            std::string call = line.substr(line.find(' ') + 1);
            for (const std::string& name : names) {
                if (call.rfind(name, 0) == 0) {
                    lines.push_back(call);
                    break;
                }
            }
        }
        return lines;
    }

    win16::backend::HeadlessBackend backend_;
    HINSTANCE instance_ = 0;
    HWND owner_ = 0;
    std::filesystem::path dir_;
    std::string path_;
    std::FILE* traceFile_ = nullptr;
    char* traceText_ = nullptr;
    std::size_t traceLength_ = 0;
    std::size_t traceTaken_ = 0;
};

}  // namespace store_test
