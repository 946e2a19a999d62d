// Parsing the simulator's script.
#include "tools/sim/script.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "win16/host.h"
#include "win16/types.h"

namespace sim {
namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;
using win16::backend::MouseButton;

struct KeyInfo {
    std::uint16_t vk;
    const char* text;
};

const std::map<std::string, KeyInfo>& NamedKeys() {
    static const std::map<std::string, KeyInfo> keys = {
        {"Return", {VK_RETURN, "\r"}}, {"Space", {VK_SPACE, " "}},   {"Shift", {VK_SHIFT, ""}},
        {"Escape", {VK_ESCAPE, "\x1b"}}, {"Tab", {VK_TAB, "\t"}},    {"Back", {VK_BACK, "\b"}},
        {"Up", {VK_UP, ""}},            {"Down", {VK_DOWN, ""}},     {"Left", {VK_LEFT, ""}},
        {"Right", {VK_RIGHT, ""}},
    };
    return keys;
}

InputEvent Key(EventKind kind, std::uint16_t vk, const char* text, bool alt) {
    InputEvent e;
    e.kind = kind;
    e.vk = vk;
    e.alt = alt;
    std::strncpy(e.text, text, sizeof e.text - 1);
    return e;
}

bool ParseInt(const std::string& s, long& out) {
    if (s.empty()) {
        return false;
    }
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0') {
        return false;
    }
    out = v;
    return true;
}

std::optional<MouseButton> ParseButton(const std::string& s) {
    if (s == "left") return MouseButton::Left;
    if (s == "right") return MouseButton::Right;
    if (s == "middle") return MouseButton::Middle;
    return std::nullopt;
}

// The keys that type one character: Shift around capitals and shifted signs.
std::vector<InputEvent> TypeChar(char c) {
    static const char* shifted = "~!@#$%^&*()_+{}|:\"<>?";
    std::vector<InputEvent> out;
    char text[2] = {c, '\0'};
    std::uint16_t vk = 0;
    bool shift = std::isupper(static_cast<unsigned char>(c)) || std::strchr(shifted, c) != nullptr;
    if (std::isalpha(static_cast<unsigned char>(c))) {
        vk = static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(c)));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
        vk = static_cast<std::uint16_t>(c);
    } else if (c == ' ') {
        vk = VK_SPACE;
    } else {
        vk = 0xBA;  // a sign key; its character is what counts
    }
    if (shift) {
        out.push_back(Key(EventKind::KeyDown, VK_SHIFT, "", false));
    }
    out.push_back(Key(EventKind::KeyDown, vk, text, false));
    out.push_back(Key(EventKind::KeyUp, vk, "", false));
    if (shift) {
        out.push_back(Key(EventKind::KeyUp, VK_SHIFT, "", false));
    }
    return out;
}

}  // namespace

std::vector<InputEvent> KeyPress(const std::string& fullName) {
    bool alt = false;
    std::string name = fullName;
    if (name.rfind("Alt+", 0) == 0) {
        alt = true;
        name = name.substr(4);
    }
    std::uint16_t vk = 0;
    std::string text;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        vk = static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(name[0])));
        text = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
    } else if (auto it = NamedKeys().find(name); it != NamedKeys().end()) {
        vk = it->second.vk;
        text = it->second.text;
    } else if (name.size() >= 2 && name[0] == 'F') {
        long n = 0;
        if (ParseInt(name.substr(1), n) && n >= 1 && n <= 12) {
            vk = static_cast<std::uint16_t>(VK_F1 + n - 1);
        }
    }
    if (vk == 0) {
        return {};
    }
    std::vector<InputEvent> out;
    if (alt) {
        out.push_back(Key(EventKind::KeyDown, VK_MENU, "", true));
        text.clear();  // Alt combinations type nothing
    }
    out.push_back(Key(EventKind::KeyDown, vk, text.c_str(), alt));
    out.push_back(Key(EventKind::KeyUp, vk, "", alt));
    if (alt) {
        out.push_back(Key(EventKind::KeyUp, VK_MENU, "", false));
    }
    return out;
}

std::optional<std::uint32_t> LoadScript(std::istream& in, win16::backend::HeadlessBackend& desktop,
                                        const Hooks& hooks) {
    std::optional<std::uint32_t> end;
    std::string raw;
    int lineNo = 0;
    long last = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::size_t hash = line.find('#');
        std::string code = hash == std::string::npos ? line : line.substr(0, hash);
        std::istringstream words(code);
        std::string msText;
        std::string event;
        if (!(words >> msText)) {
            continue;  // blank or comment
        }
        auto fail = [&](const std::string& why) { throw ScriptError{lineNo, why}; };
        long ms = 0;
        if (!ParseInt(msText, ms) || ms < 0 || ms > 0xFFFFFFFFL) {
            fail("a time in milliseconds must start the line, not \"" + msText + "\"");
        }
        if (ms < last) {
            fail("time " + msText + " comes before the time of the line above");
        }
        last = ms;
        if (!(words >> event)) {
            fail("an event must follow the time");
        }
        auto at = static_cast<std::uint32_t>(ms);
        std::vector<std::string> args;
        for (std::string a; words >> a;) {
            args.push_back(a);
        }
        auto point = [&](std::size_t from, int& x, int& y) {
            long lx = 0;
            long ly = 0;
            if (!ParseInt(args[from], lx) || !ParseInt(args[from + 1], ly)) {
                fail("\"" + event + "\" takes X and Y as whole numbers");
            }
            x = static_cast<int>(lx);
            y = static_cast<int>(ly);
        };
        if (event == "move" || event == "caret") {
            if (args.size() != 2) {
                fail("\"" + event + "\" takes X Y");
            }
            int x = 0;
            int y = 0;
            point(0, x, y);
            if (event == "move") {
                InputEvent e;
                e.kind = EventKind::MouseMove;
                e.x = x;
                e.y = y;
                desktop.scheduleInput(at, e);
            } else {
                desktop.scheduleAction(at, [x, y] { win16::SetSystemCaret(x, y); });
            }
        } else if (event == "click" || event == "dblclick") {
            if (args.size() != 1 && args.size() != 3) {
                fail("\"" + event + "\" takes left|right|middle and an optional X Y");
            }
            auto button = ParseButton(args[0]);
            if (!button) {
                fail("unknown button \"" + args[0] + "\" (left, right or middle)");
            }
            std::optional<std::pair<int, int>> where;
            if (args.size() == 3) {
                int x = 0;
                int y = 0;
                point(1, x, y);
                where = std::make_pair(x, y);
                InputEvent move;
                move.kind = EventKind::MouseMove;
                move.x = x;
                move.y = y;
                desktop.scheduleInput(at, move);
            }
            int presses = event == "click" ? 1 : 2;
            for (int i = 0; i < presses; ++i) {
                for (EventKind kind : {EventKind::ButtonDown, EventKind::ButtonUp}) {
                    InputEvent e;
                    e.kind = kind;
                    e.button = *button;
                    e.doubleClick = i == 1 && kind == EventKind::ButtonDown;
                    // The press lands where the cursor is at that moment.
                    e.x = -1;
                    e.y = -1;
                    if (where) {
                        e.x = where->first;
                        e.y = where->second;
                    }
                    desktop.scheduleInput(at, e);
                }
            }
        } else if (event == "key") {
            if (args.size() != 1) {
                fail("\"key\" takes one key name");
            }
            auto events = KeyPress(args[0]);
            if (events.empty()) {
                fail("unknown key \"" + args[0] + "\"");
            }
            for (const auto& e : events) {
                desktop.scheduleInput(at, e);
            }
        } else if (event == "type") {
            // The rest of the line is the text, '#' and all.
            std::string text = line.substr(line.find("type") + 4);
            if (!text.empty() && text[0] == ' ') {
                text.erase(0, 1);
            }
            for (char c : text) {
                for (const auto& e : TypeChar(c)) {
                    desktop.scheduleInput(at, e);
                }
            }
        } else if (event == "second-start") {
            if (!args.empty()) {
                fail("\"second-start\" takes nothing");
            }
            desktop.scheduleAction(at, hooks.secondStart);
        } else if (event == "shot") {
            if (args.size() != 1) {
                fail("\"shot\" takes one FILE.png");
            }
            std::string file = args[0];
            desktop.scheduleAction(at, [hooks, file] { hooks.shot(file); });
        } else if (event == "end") {
            end = at;
            break;
        } else {
            fail("unknown event \"" + event + "\"");
        }
    }
    return end;
}

}  // namespace sim
