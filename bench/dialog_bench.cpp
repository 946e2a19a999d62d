// What the settings dialog costs the layer: from DialogBox to the first
// frame of the dialog presented whole (the dialog, its logo and every
// control painted and handed to the backend), and from a key press in an edit
// field to its presented pixels, at scale 1 and 2 on the headless desktop;
// and a key typed into the Modify Password dialog's current-password field,
// from the key to the loop waiting again (whatever check of the password
// that key costs included).
// The moment a frame is whole is the moment the message loop has nothing
// left to do and waits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "idle/idle.h"
#include "password/password.h"
#include "password/password_dialogs.h"
#include "resources/resources.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"
#include "shell/shell.h"
#include "tools/sim/script.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// A headless desktop that notes when the loop first waits after a mark, and
// ends the run there.
class TimingDesktop : public win16::backend::HeadlessBackend {
public:
    TimingDesktop(int width, int height, int scale) : HeadlessBackend(width, height, true, scale) {}

    void wait(std::optional<std::uint32_t> deadline) override {
        if (armed_) {
            armed_ = false;
            idleAt_ = Clock::now();
            if (stopWhenIdle_) {
                throw win16::RunStopped{};
            }
        }
        HeadlessBackend::wait(deadline);
    }
    bool nextEvent(win16::backend::InputEvent& event) override {
        bool got = HeadlessBackend::nextEvent(event);
        if (got && event.kind == win16::backend::EventKind::KeyDown && watchKey_ && event.vk == '7') {
            keyAt_ = Clock::now();
            armed_ = true;
            stopWhenIdle_ = true;
        }
        return got;
    }
    // Notes the next moment of idleness; `stop`: the run ends there.
    void arm(bool stop) {
        armed_ = true;
        stopWhenIdle_ = stop;
    }
    void watchKey() { watchKey_ = true; }
    Clock::time_point idleAt() const { return idleAt_; }
    Clock::time_point keyAt() const { return keyAt_; }

private:
    bool armed_ = false;
    bool stopWhenIdle_ = false;
    bool watchKey_ = false;
    Clock::time_point idleAt_{};
    Clock::time_point keyAt_{};
};

std::string ProfilePath() {
    static const std::string path = [] {
        std::string p = "/tmp/vs-dialog-bench-" + std::to_string(getpid()) + ".ini";
        std::ofstream(p) << "[Velvet Shadow]\nAutoload=Off\n";
        return p;
    }();
    return path;
}

// A profile that holds the stored form of the password "secret".
std::string PasswordProfilePath() {
    static const std::string path = [] {
        std::string p = "/tmp/vs-dialog-bench-password-" + std::to_string(getpid()) + ".ini";
        std::ofstream(p) << "[Velvet Shadow]\nAutoload=Off\n";
        win16::backend::HeadlessBackend desktop(1024, 768, true, 1);
        win16::StartLayer(desktop);
        win16::SetProfilePath(p);
        bool stored = StorePassword("secret");
        win16::StopLayer();
        return stored ? p : std::string();
    }();
    return path;
}

// The program set up as WinMain leaves it before the settings dialog opens.
void StartProgram(TimingDesktop& desktop, const std::string& profile = ProfilePath()) {
    win16::StartLayer(desktop);
    win16::SetProfilePath(profile);
    ResetProgram();
    RegisterProgramResources();
    HINSTANCE instance = win16::NewInstance();
    win16::SetCurrentInstance(instance);
    saverState.instance = instance;
    saverState.screenHeight = static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN));
    saverState.mousePresent = 1;
    RegisterSaverClass(instance);
    saverState.saverWindow = CreateWindow("VS", "Velvet Shadow", WS_POPUP | WS_BORDER, 0, 0,
                                          GetSystemMetrics(SM_CXSCREEN), saverState.screenHeight, 0, 0, instance,
                                          nullptr);
    LoadSettings();
    saverState.timerCallback = LULLTIMER;
    saverState.timerId = SetTimer(0, IDLE_TIMER_ID, IDLE_TIMER_MS, saverState.timerCallback);
}

void RunDialog() {
    try {
        DialogBox(saverState.instance, "LULL", saverState.saverWindow, LULLSETTINGS);
    } catch (const win16::RunStopped&) {
    }
}

void OpenToFirstFrame(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TimingDesktop desktop(1024 * scale, 768 * scale, scale);
        StartProgram(desktop);
        desktop.arm(true);
        Clock::time_point start = Clock::now();
        RunDialog();
        state.SetIterationTime(std::chrono::duration<double>(desktop.idleAt() - start).count());
        win16::StopLayer();
    }
}

void KeyToPixels(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TimingDesktop desktop(1024 * scale, 768 * scale, scale);
        StartProgram(desktop);
        // Into the speed field by its mnemonic-less road: Tab from the first
        // control, then select all and type a digit.
        std::uint32_t at = 1000;
        for (const char* name : {"Tab", "Tab", "Tab", "Tab", "Tab", "7"}) {
            for (const auto& e : sim::KeyPress(name)) {
                desktop.scheduleInput(at, e);
            }
            at += 100;
        }
        desktop.watchKey();
        RunDialog();
        state.SetIterationTime(std::chrono::duration<double>(desktop.idleAt() - desktop.keyAt()).count());
        win16::StopLayer();
    }
}

// Keys 100 ms apart, as a fast typist's: the fifth of "secr7", the first to
// make a text that could be a password, is timed. The stored password is
// "secret", so the field never matches.
void CurrentPasswordKey(benchmark::State& state) {
    for (auto _ : state) {
        if (PasswordProfilePath().empty()) {
            state.SkipWithError("no password could be stored");
            break;
        }
        TimingDesktop desktop(1024, 768, 1);
        StartProgram(desktop, PasswordProfilePath());
        std::uint32_t at = 1000;
        for (const char* name : {"s", "e", "c", "r", "7"}) {
            for (const auto& e : sim::KeyPress(name)) {
                desktop.scheduleInput(at, e);
            }
            at += 100;
        }
        desktop.watchKey();
        try {
            DialogBox(saverState.instance, "MODPASSWORD", saverState.saverWindow, MODPASSWORD);
        } catch (const win16::RunStopped&) {
        }
        state.SetIterationTime(std::chrono::duration<double>(desktop.idleAt() - desktop.keyAt()).count());
        win16::StopLayer();
    }
}

BENCHMARK(OpenToFirstFrame)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(KeyToPixels)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(CurrentPasswordKey)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
