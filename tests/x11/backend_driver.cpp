// The X11 backend alone, driven by the X11 tests: commands come on standard
// input, one a line; what the backend reports goes to standard output, one
// line each. Surfaces are plain grey rectangles. Runs under the locale of
// the environment, as the program does.
//
// Commands:
//   show ID ROLE X Y W H [TITLE]   ROLE: screen, popup, normal or menu; TITLE is UTF-8
//   move ID X Y W H
//   focus ID | hide ID | destroy ID
//   drag ID          the next button press starts a window manager's drag of ID: "drag 1" or "drag 0"
//   dragnow ID X Y   starts a window manager's drag of ID from X Y now: "drag 1" or "drag 0"
//   owner ID OWNER MODAL   setOwner, said before ID is shown (OWNER 0: none; MODAL 1 or 0)
//   hold 1|0         holdInput: "hold 1" or "hold 0"
//   confine X Y W H | confine none
//   cursor 1|0       setCursorVisible
//   warp X Y
//   pos              "pos X Y"
//   sync             "sync", once every command before it is done
// Reports: "scale N" and "ready" at start, then
//   "keydown VK TEXT" (VK in hex, TEXT the UTF-8 bytes in hex, "-" for none), "keyup VK",
//   "down X Y", "up X Y", "moved ID X Y", "close ID",
//   "focus ID" (the desktop's keyboard focus went to ID, 0: to none of the driver's)
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "win16/backend/x11/x11_backend.h"
#include "win16/gdi/surface.h"

namespace {

using win16::Surface;
using namespace win16::backend;

std::unique_ptr<X11Backend> backend;
std::map<SurfaceId, std::unique_ptr<Surface>> surfaces;
SurfaceId dragArmed = 0;

bool RoleNamed(const std::string& name, SurfaceRole& role) {
    static const std::map<std::string, SurfaceRole> ROLES = {{"screen", SurfaceRole::Screen},
                                                              {"popup", SurfaceRole::Popup},
                                                              {"normal", SurfaceRole::Normal},
                                                              {"menu", SurfaceRole::Menu}};
    auto it = ROLES.find(name);
    if (it == ROLES.end()) {
        return false;
    }
    role = it->second;
    return true;
}

void Show(SurfaceId id, SurfaceRole role, const ScreenRect& where, const std::string& title) {
    auto& surface = surfaces[id];
    if (!surface || surface->width() != where.width || surface->height() != where.height) {
        surface = std::make_unique<Surface>(where.width, where.height);
    }
    cairo_set_source_rgb(surface->cr(), 0.75, 0.75, 0.75);
    cairo_paint(surface->cr());
    surface->markAll();
    backend->showSurface(id, where, *surface, role, title.c_str());
    backend->present(id, *surface);
}

void Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    SurfaceId id = 0;
    ScreenRect r{};
    if (command == "show") {
        std::string roleName;
        SurfaceRole role;
        in >> id >> roleName >> r.x >> r.y >> r.width >> r.height;
        if (in.fail() || !RoleNamed(roleName, role)) {
            std::puts("error");
            return;
        }
        std::string title;
        std::getline(in >> std::ws, title);
        Show(id, role, r, title);
    } else if (command == "move") {
        in >> id >> r.x >> r.y >> r.width >> r.height;
        backend->moveSurface(id, r);
    } else if (command == "focus") {
        in >> id;
        backend->focusSurface(id);
    } else if (command == "hide") {
        in >> id;
        backend->hideSurface(id);
    } else if (command == "destroy") {
        in >> id;
        backend->destroySurface(id);
        surfaces.erase(id);
    } else if (command == "drag") {
        in >> dragArmed;
    } else if (command == "dragnow") {
        in >> id >> r.x >> r.y;
        std::printf("drag %d\n", backend->beginDrag(id, r.x, r.y) ? 1 : 0);
    } else if (command == "owner") {
        SurfaceId owner = 0;
        int modal = 0;
        in >> id >> owner >> modal;
        backend->setOwner(id, owner, modal != 0);
    } else if (command == "hold") {
        int on = 0;
        in >> on;
        std::printf("hold %d\n", backend->holdInput(on != 0) ? 1 : 0);
    } else if (command == "confine") {
        in >> r.x >> r.y >> r.width >> r.height;
        backend->confineCursor(in.fail() ? nullptr : &r);
    } else if (command == "cursor") {
        int on = 0;
        in >> on;
        backend->setCursorVisible(on != 0);
    } else if (command == "warp") {
        in >> r.x >> r.y;
        backend->warpCursor(r.x, r.y);
    } else if (command == "pos") {
        int x = 0;
        int y = 0;
        backend->cursorPos(x, y);
        std::printf("pos %d %d\n", x, y);
    } else if (command == "sync") {
        std::puts("sync");
    } else {
        std::puts("error");
    }
}

void Report(const InputEvent& e) {
    switch (e.kind) {
        case EventKind::KeyDown: {
            std::string hex;
            for (const char* p = e.text; *p; ++p) {
                char byte[3];
                std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*p));
                hex += byte;
            }
            std::printf("keydown %x %s\n", e.vk, hex.empty() ? "-" : hex.c_str());
            break;
        }
        case EventKind::KeyUp: std::printf("keyup %x\n", e.vk); break;
        case EventKind::ButtonDown:
            std::printf("down %d %d\n", e.x, e.y);
            if (dragArmed) {
                std::printf("drag %d\n", backend->beginDrag(dragArmed, e.x, e.y) ? 1 : 0);
                dragArmed = 0;
            }
            break;
        case EventKind::ButtonUp: std::printf("up %d %d\n", e.x, e.y); break;
        case EventKind::Moved: std::printf("moved %u %d %d\n", e.surface, e.x, e.y); break;
        case EventKind::CloseRequest: std::printf("close %u\n", e.surface); break;
        case EventKind::FocusChanged: std::printf("focus %u\n", e.surface); break;
        default: break;
    }
}

}  // namespace

int main() {
    std::setlocale(LC_CTYPE, "");
    backend = X11Backend::open();
    std::printf("scale %d\nready\n", backend->scale());
    std::fflush(stdout);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    std::string pending;
    for (;;) {
        char buffer[4096];
        ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            Run(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        InputEvent event;
        while (backend->nextEvent(event)) {
            Report(event);
        }
        std::fflush(stdout);
        backend->wait(backend->now() + 10);
    }
    for (auto& [id, surface] : surfaces) {
        backend->destroySurface(id);
    }
    surfaces.clear();
    backend.reset();
    return 0;
}
