// From the profile to the settings: the input is written as the profile
// file, and LoadSettings reads it through the layer on a headless desktop
// with the saver window made, as at a start. The message about a tampered
// password, when it comes, is answered with the Enter key.
//
// What must hold: every setting within its range whatever the file says,
// protection only with a password, and the password field a stored hash or
// "None", ended within its buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "settings/settings.h"
#include "shell/saver.h"
#include "shell/shell.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace {

std::filesystem::path directory;
std::string profile;

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RemoveDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void WriteProfile(const std::uint8_t* data, std::size_t size) {
    int fd = ::open(profile.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        Check(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void PressEnter(win16::backend::HeadlessBackend& desktop, std::uint64_t at) {
    win16::backend::InputEvent key;
    key.kind = win16::backend::EventKind::KeyDown;
    key.vk = VK_RETURN;
    desktop.scheduleInput(at, key);
    key.kind = win16::backend::EventKind::KeyUp;
    desktop.scheduleInput(at + 10, key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vs-fuzz-settings-XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr);
    directory = pattern;
    profile = (directory / "win.ini").string();
    std::atexit(RemoveDirectory);
    win16::SetProfilePath(profile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteProfile(data, size);
    win16::backend::HeadlessBackend desktop;
    win16::StartLayer(desktop);
    HINSTANCE instance = win16::NewInstance();
    WNDCLASS owner{};
    owner.lpfnWndProc = OwnerProc;
    owner.hInstance = instance;
    owner.lpszClassName = "FuzzOwner";
    Check(RegisterClass(&owner) != 0);
    HWND window = CreateWindow("FuzzOwner", "Velvet Shadow", WS_POPUP, 0, 0, 1024, 768, 0, 0, instance, nullptr);
    Check(window != 0);
    ResetProgram();
    saverState.instance = instance;
    saverState.saverWindow = window;

    PressEnter(desktop, desktop.clock() + 10);
    bool answered = true;
    try {
        LoadSettings();
    } catch (const win16::RunStopped&) {
        answered = false;  // a message box that the key did not close
    }
    Check(answered);
    win16::StopLayer();

    const SaverSettings& s = saverSettings;
    Check(s.speed >= 1 && s.speed <= SPEED_MAX);
    Check(s.minutes >= 1 && s.minutes <= MINUTES_MAX);
    Check(s.pattern < PATTERN_COUNT);
    Check(s.protect <= 1 && s.autoload <= 1 && s.passwordSet <= 1);
    Check(!s.protect || s.passwordSet);
    Check(std::memchr(s.password, '\0', sizeof s.password) != nullptr);
    Check(s.passwordSet ? std::strncmp(s.password, "$argon2id$", 10) == 0 : std::strcmp(s.password, "None") == 0);
    return 0;
}
