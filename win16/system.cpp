// Starting the layer on a backend, instances, and the small kernel services:
// strings, local memory, the clock, system metrics and procedure instances.
#include "win16/system.h"

#include <cstring>
#include <vector>

#include "win16/controls/control.h"
#include "win16/dialog/dialog_internal.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/host.h"
#include "win16/input.h"
#include "win16/metrics.h"
#include "win16/resource_registry.h"
#include "win16/timer.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/window.h"
#include "win16/window/monitors.h"
#include "win16/windows.h"

namespace win16 {
namespace {

backend::Backend* current = nullptr;
HINSTANCE runningInstance = 0;

struct Instance : Object {
    bool remote = false;
};

struct LocalBlock : Object {
    std::vector<BYTE> bytes;
    int locks = 0;
};

}  // namespace

void StartLayer(backend::Backend& b) {
    current = &b;
    metrics::ForgetScale();
    ResetWindows();
    ResetMessages();
    ResetTimers();
    ResetResources();
    ResetHandles();
    gdi::ResetGdi();
    ResetInput();
    // The layer's own window classes come back with every start.
    controls::RegisterControlClasses();
    dialog::RegisterDialogClass();
    runningInstance = 0;
}

void StopLayer() {
    ResetWindows();
    ResetTimers();
    ResetHandles();
    gdi::ResetGdi();
    current = nullptr;
}

backend::Backend& CurrentBackend() {
    return *current;
}

backend::Backend& Backend() {
    return *current;
}

HINSTANCE NewInstance() {
    HINSTANCE h = AllocHandle(HandleKind::Instance, std::make_unique<Instance>());
    if (runningInstance == 0) {
        runningInstance = h;
    }
    return h;
}

HINSTANCE AddRemoteInstance() {
    auto instance = std::make_unique<Instance>();
    instance->remote = true;
    return AllocHandle(HandleKind::Instance, std::move(instance));
}

void SetCurrentInstance(HINSTANCE instance) {
    runningInstance = instance;
}

HINSTANCE CurrentInstance() {
    return runningInstance;
}

bool IsRemoteInstance(HINSTANCE instance) {
    auto* i = LookupAs<Instance>(instance, HandleKind::Instance);
    return i != nullptr && i->remote;
}

}  // namespace win16

using namespace win16;

int GetSystemMetrics(int index) {
    trace::Call c("GetSystemMetrics");
    c.args(index);
    switch (index) {
        // The primary monitor's, as a maximised window fills it.
        case SM_CXSCREEN: return c.result(PrimaryMonitor().width);
        case SM_CYSCREEN: return c.result(PrimaryMonitor().height);
        case SM_MOUSEPRESENT: return c.result(Backend().mousePresent() ? 1 : 0);
        default: return c.result(0);
    }
}

int GetInstanceData(HINSTANCE instance, BYTE* data, int count) {
    trace::Call c("GetInstanceData");
    c.args(instance, std::string(data != nullptr ? "data" : "0"), count);
    int copied = 0;
    if (KindOf(instance) == HandleKind::Instance && data != nullptr && count > 0) {
        if (IsRemoteInstance(instance)) {
            // Another process: the one thing it gives is its main window,
            // reached through the hand-off.
            if (count == static_cast<int>(sizeof(HWND))) {
                auto proxy = std::make_unique<Window>();
                Window* w = proxy.get();
                w->remote = true;
                w->instance = instance;
                HWND h = AllocHandle(HandleKind::Window, std::move(proxy));
                w->handle = h;
                std::memcpy(data, &h, sizeof h);
                copied = count;
            }
        } else {
            // Same data layout at the same address: the running instance's
            // bytes are the ones already there.
            copied = count;
        }
    }
    return c.result(copied);
}

// A procedure serves as its own instance: there is no thunk to make or free.
TIMERPROC MakeProcInstance(TIMERPROC proc, HINSTANCE instance) {
    trace::Call c("MakeProcInstance");
    c.args(trace::Proc(proc), instance);
    return c.result(proc, trace::Proc(proc));
}

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE instance) {
    trace::Call c("MakeProcInstance");
    c.args(trace::Proc(proc), instance);
    return c.result(proc, trace::Proc(proc));
}

void FreeProcInstance(TIMERPROC proc) {
    trace::Call c("FreeProcInstance");
    c.args(trace::Proc(proc));
}

void FreeProcInstance(DLGPROC proc) {
    trace::Call c("FreeProcInstance");
    c.args(trace::Proc(proc));
}

int lstrlen(LPCSTR text) {
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

int lstrcmp(LPCSTR a, LPCSTR b) {
    // Byte for byte and case-sensitive, as everywhere this program compares.
    int r = std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

DWORD GetCurrentTime() {
    trace::Call c("GetCurrentTime");
    return c.result(DWORD{Backend().now()});
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
    auto block = std::make_unique<LocalBlock>();
    block->bytes.assign(bytes, 0);  // always zeroed: LMEM_ZEROINIT or not, no stale bytes
    (void)flags;
    return AllocHandle(HandleKind::Local, std::move(block));
}

void* LocalLock(HLOCAL mem) {
    auto* block = LookupAs<LocalBlock>(mem, HandleKind::Local);
    if (block == nullptr) {
        return nullptr;
    }
    ++block->locks;
    return block->bytes.empty() ? nullptr : block->bytes.data();
}

BOOL LocalUnlock(HLOCAL mem) {
    auto* block = LookupAs<LocalBlock>(mem, HandleKind::Local);
    if (block == nullptr || block->locks == 0) {
        return FALSE;
    }
    --block->locks;
    return block->locks > 0 ? TRUE : FALSE;
}

HLOCAL LocalFree(HLOCAL mem) {
    if (LookupAs<LocalBlock>(mem, HandleKind::Local) == nullptr) {
        return mem;
    }
    FreeHandle(mem);
    return 0;
}
