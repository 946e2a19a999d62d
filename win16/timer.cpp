// Timers: a fixed small pool, so that a program can be refused one. Windowless
// timers get a fresh identifier from the layer. The layer's resolution is 10 ms:
// a shorter period, 0 included, is kept as asked but fires every 10 ms.
// Apart from the pool, a few timers of the layer's own windows (controls)
// post their WM_TIMER the same way without counting against the program.
#include "win16/timer.h"

#include <algorithm>
#include <vector>

#include "win16/host.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

constexpr std::uint32_t RESOLUTION_MS = 10;
constexpr int DEFAULT_POOL = 16;

struct Timer {
    bool used = false;
    HWND hwnd = 0;
    UINT id = 0;
    std::uint32_t period = 0;
    std::uint32_t next = 0;
    TIMERPROC proc = nullptr;
};

std::vector<Timer> pool(DEFAULT_POOL);
UINT nextId = 1;
std::vector<Timer> layerTimers;
// Marks the WM_TIMER of a layer timer, so that dispatching finds it there.
constexpr LPARAM LAYER_TIMER = 0x4C54;

bool Due(std::uint32_t now, std::uint32_t at) {
    return static_cast<std::int32_t>(now - at) >= 0;
}

Timer* Find(HWND hwnd, UINT id) {
    for (Timer& t : pool) {
        if (t.used && t.hwnd == hwnd && t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

UINT FreshId() {
    for (;;) {
        UINT id = nextId++;
        if (nextId == 0) {
            nextId = 1;
        }
        if (id != 0 && Find(0, id) == nullptr) {
            return id;
        }
    }
}

}  // namespace

void SetTimerPoolSize(int size) {
    pool.assign(static_cast<std::size_t>(std::max(0, size)), Timer{});
}

void ResetTimers() {
    pool.assign(DEFAULT_POOL, Timer{});
    layerTimers.clear();
    nextId = 1;
}

bool DueTimer(std::uint32_t now, MSG& msg) {
    // A layer timer whose window is gone ends here.
    layerTimers.erase(std::remove_if(layerTimers.begin(), layerTimers.end(),
                                     [](const Timer& t) { return FindWindow(t.hwnd) == nullptr; }),
                      layerTimers.end());
    Timer* earliest = nullptr;
    bool layer = false;
    for (std::vector<Timer>* timers : {&pool, &layerTimers}) {
        for (Timer& t : *timers) {
            if (t.used && Due(now, t.next) &&
                (earliest == nullptr || static_cast<std::int32_t>(t.next - earliest->next) < 0)) {
                earliest = &t;
                layer = timers == &layerTimers;
            }
        }
    }
    if (earliest == nullptr) {
        return false;
    }
    // A periodic timer keeps its own schedule, so that lateness in serving
    // one tick does not make every later tick late: N ms gives 1000 / N ticks
    // a second. After a stall of a whole period or more, the ticks missed are
    // not made up in a burst: one WM_TIMER stands for them, and the schedule
    // starts again from now.
    earliest->next += earliest->period;
    if (Due(now, earliest->next)) {
        earliest->next = now + earliest->period;
    }
    msg = MSG{};
    msg.hwnd = earliest->hwnd;
    msg.message = WM_TIMER;
    msg.wParam = earliest->id;
    msg.lParam = layer ? LAYER_TIMER : 0;
    msg.time = now;
    return true;
}

std::optional<std::uint32_t> NextTimerDeadline() {
    std::optional<std::uint32_t> best;
    std::uint32_t now = Backend().now();
    for (const std::vector<Timer>* timers : {&pool, &layerTimers}) {
        for (const Timer& t : *timers) {
            if (!t.used) {
                continue;
            }
            if (!best || static_cast<std::int32_t>((t.next - now) - (*best - now)) < 0) {
                best = t.next;
            }
        }
    }
    return best;
}

void SetLayerTimer(HWND hwnd, UINT id, UINT ms) {
    if (FindWindow(hwnd) == nullptr) {
        return;
    }
    KillLayerTimer(hwnd, id);
    Timer t;
    t.used = true;
    t.hwnd = hwnd;
    t.id = id;
    t.period = std::max<std::uint32_t>(ms, RESOLUTION_MS);
    t.next = Backend().now() + t.period;
    layerTimers.push_back(t);
}

void KillLayerTimer(HWND hwnd, UINT id) {
    layerTimers.erase(std::remove_if(layerTimers.begin(), layerTimers.end(),
                                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                      layerTimers.end());
}

void DispatchTimer(const MSG& msg) {
    if (msg.lParam == LAYER_TIMER) {
        bool live = std::any_of(layerTimers.begin(), layerTimers.end(),
                                [&](const Timer& t) { return t.hwnd == msg.hwnd && t.id == msg.wParam; });
        if (live) {
            SendInternal(msg.hwnd, WM_TIMER, msg.wParam, 0);
        }
        return;
    }
    Timer* t = Find(msg.hwnd, msg.wParam);
    if (t == nullptr) {
        return;
    }
    if (t->proc != nullptr) {
        TIMERPROC proc = t->proc;
        trace::Callback program;
        proc(msg.hwnd, WM_TIMER, msg.wParam, Backend().now());
    } else if (msg.hwnd != 0) {
        SendInternal(msg.hwnd, WM_TIMER, msg.wParam, 0);
    }
}

}  // namespace win16

using namespace win16;

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) {
    trace::Call c("SetTimer");
    c.args(hwnd, id, elapse, trace::Proc(proc));
    Timer* slot = hwnd != 0 ? Find(hwnd, id) : nullptr;
    if (slot == nullptr) {
        for (Timer& t : pool) {
            if (!t.used) {
                slot = &t;
                break;
            }
        }
    }
    UINT result = 0;
    if (slot != nullptr && (hwnd == 0 || FindWindow(hwnd) != nullptr)) {
        slot->used = true;
        slot->hwnd = hwnd;
        slot->id = hwnd != 0 ? id : FreshId();
        slot->period = std::max<std::uint32_t>(elapse, RESOLUTION_MS);
        slot->next = Backend().now() + slot->period;
        slot->proc = proc;
        result = slot->id;
    }
    return c.result(result);
}

BOOL KillTimer(HWND hwnd, UINT id) {
    trace::Call c("KillTimer");
    c.args(hwnd, id);
    Timer* t = Find(hwnd, id);
    if (t == nullptr) {
        return c.result(FALSE);
    }
    *t = Timer{};
    return c.result(TRUE);
}
