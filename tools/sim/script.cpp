// Parsing the simulator's script: one verb a line, each read by its own
// routine from one table. Input is scheduled on the desktop when the script
// is read; what depends on the windows of the moment (a control's or a menu
// item's place) is found when its time comes.
#include "tools/sim/script.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "win16/host.h"
#include "win16/text_codec.h"
#include "win16/types.h"

namespace sim {
namespace {

using win16::backend::EventKind;
using win16::backend::HeadlessBackend;
using win16::backend::InputEvent;
using win16::backend::MouseButton;

struct KeyInfo {
    std::uint16_t vk;
    const char* text;
};

const std::map<std::string, KeyInfo>& NamedKeys() {
    static const std::map<std::string, KeyInfo> keys = {
        {"Return", {VK_RETURN, "\r"}}, {"Space", {VK_SPACE, " "}},   {"Shift", {VK_SHIFT, ""}},
        {"Alt", {VK_MENU, ""}},        {"Escape", {VK_ESCAPE, "\x1b"}}, {"Tab", {VK_TAB, "\t"}},
        {"Back", {VK_BACK, "\b"}},     {"Up", {VK_UP, ""}},         {"Down", {VK_DOWN, ""}},
        {"Left", {VK_LEFT, ""}},       {"Right", {VK_RIGHT, ""}},   {"Home", {VK_HOME, ""}},
        {"End", {VK_END, ""}},         {"Insert", {VK_INSERT, ""}}, {"Delete", {VK_DELETE, ""}},
        {"PageUp", {VK_PRIOR, ""}},    {"Prior", {VK_PRIOR, ""}},   {"PageDown", {VK_NEXT, ""}},
        {"Next", {VK_NEXT, ""}},
    };
    return keys;
}

InputEvent Key(EventKind kind, std::uint16_t vk, const std::string& text, bool alt) {
    InputEvent e;
    e.kind = kind;
    e.vk = vk;
    e.alt = alt;
    std::strncpy(e.text, text.c_str(), sizeof e.text - 1);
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

// The length of the UTF-8 character that starts `text`; 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    std::size_t used = 0;
    return win16::text::DecodeUtf8(text.data() + at, text.size() - at, used) ? used : 0;
}

// The keys that type one character (its UTF-8 bytes): Shift around
// capitals and shifted signs.
std::vector<InputEvent> TypeChar(const std::string& character) {
    static const char* shifted = "~!@#$%^&*()_+{}|:\"<>?";
    std::vector<InputEvent> out;
    std::uint16_t vk = 0xBA;  // a sign key; its character is what counts
    bool shift = false;
    if (character.size() == 1) {
        auto c = static_cast<unsigned char>(character[0]);
        shift = std::isupper(c) || std::strchr(shifted, c) != nullptr;
        if (std::isalpha(c)) {
            vk = static_cast<std::uint16_t>(std::toupper(c));
        } else if (std::isdigit(c)) {
            vk = c;
        } else if (c == ' ') {
            vk = VK_SPACE;
        }
    }
    if (shift) {
        out.push_back(Key(EventKind::KeyDown, VK_SHIFT, "", false));
    }
    out.push_back(Key(EventKind::KeyDown, vk, character, false));
    out.push_back(Key(EventKind::KeyUp, vk, "", false));
    if (shift) {
        out.push_back(Key(EventKind::KeyUp, VK_SHIFT, "", false));
    }
    return out;
}

InputEvent Mouse(EventKind kind, int x, int y, MouseButton button = MouseButton::Left, bool doubleClick = false) {
    InputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    e.doubleClick = doubleClick;
    return e;
}

// A left click at a screen point, moving there first.
void ScheduleClick(HeadlessBackend& desktop, std::uint64_t at, int x, int y) {
    desktop.scheduleInput(at, Mouse(EventKind::MouseMove, x, y));
    desktop.scheduleInput(at, Mouse(EventKind::ButtonDown, x, y));
    desktop.scheduleInput(at, Mouse(EventKind::ButtonUp, x, y));
}

// One line of the script, as its verb's routine reads it.
struct Line {
    int number;
    std::uint32_t at;
    std::string verb;
    std::vector<std::string> args;
    std::string rest;  // the text after the verb, as written
    HeadlessBackend& desktop;
    const Hooks& hooks;

    [[noreturn]] void fail(const std::string& why) const { throw ScriptError{number, why}; }
    void expectArgs(std::size_t count, const char* usage) const {
        if (args.size() != count) {
            fail("\"" + verb + "\" takes " + usage);
        }
    }
    // A screen point: the layer's coordinates are 16-bit, so a value beyond
    // them is refused rather than cut to something else.
    void point(std::size_t from, int& x, int& y) const {
        long lx = 0;
        long ly = 0;
        if (!ParseInt(args[from], lx) || !ParseInt(args[from + 1], ly)) {
            fail("\"" + verb + "\" takes X and Y as whole numbers");
        }
        for (long v : {lx, ly}) {
            if (v < INT16_MIN || v > INT16_MAX) {
                fail("\"" + verb + "\" takes X and Y from -32768 to 32767, not " + std::to_string(v));
            }
        }
        x = static_cast<int>(lx);
        y = static_cast<int>(ly);
    }
    long number16(std::size_t index, const char* what) const {
        long v = 0;
        if (!ParseInt(args[index], v) || v < -32768 || v > 65535) {
            fail("\"" + verb + "\" takes " + what + " as a whole number");
        }
        return v;
    }
};

void Move(const Line& line) {
    line.expectArgs(2, "X Y");
    int x = 0;
    int y = 0;
    line.point(0, x, y);
    line.desktop.scheduleInput(line.at, Mouse(EventKind::MouseMove, x, y));
}

void Caret(const Line& line) {
    line.expectArgs(2, "X Y");
    int x = 0;
    int y = 0;
    line.point(0, x, y);
    line.desktop.scheduleAction(line.at, [x, y] { win16::SetSystemCaret(x, y); });
}

void Click(const Line& line) {
    if (line.args.size() != 1 && line.args.size() != 3) {
        line.fail("\"" + line.verb + "\" takes left|right|middle and an optional X Y");
    }
    auto button = ParseButton(line.args[0]);
    if (!button) {
        line.fail("unknown button \"" + line.args[0] + "\" (left, right or middle)");
    }
    // Without a place the press lands where the cursor is at that moment.
    int x = -1;
    int y = -1;
    if (line.args.size() == 3) {
        line.point(1, x, y);
        line.desktop.scheduleInput(line.at, Mouse(EventKind::MouseMove, x, y));
    }
    int presses = line.verb == "click" ? 1 : 2;
    for (int i = 0; i < presses; ++i) {
        line.desktop.scheduleInput(line.at, Mouse(EventKind::ButtonDown, x, y, *button, i == 1));
        line.desktop.scheduleInput(line.at, Mouse(EventKind::ButtonUp, x, y, *button));
    }
}

// "click-item ID [top|bottom]": a left click on the control with that id in
// the foremost window that has one, found when the click is due (the
// windows exist only then).
void ClickItem(const Line& line) {
    if (line.args.size() != 1 && line.args.size() != 2) {
        line.fail("\"click-item\" takes a control id and an optional top|bottom");
    }
    int id = static_cast<int>(line.number16(0, "the control id"));
    win16::ControlPoint where = win16::ControlPoint::Centre;
    if (line.args.size() == 2) {
        if (line.args[1] == "top") {
            where = win16::ControlPoint::NearTop;
        } else if (line.args[1] == "bottom") {
            where = win16::ControlPoint::NearBottom;
        } else {
            line.fail("\"click-item\" takes top or bottom after the id, not \"" + line.args[1] + "\"");
        }
    }
    HeadlessBackend& desktop = line.desktop;
    int number = line.number;
    desktop.scheduleAction(line.at, [&desktop, id, where, number] {
        int x = 0;
        int y = 0;
        if (!win16::ControlClickPoint(id, where, x, y)) {
            throw ScriptError{number, "no visible control with id " + std::to_string(id)};
        }
        ScheduleClick(desktop, desktop.clock(), x, y);
    });
}

// "menu ID": the item chosen from the foremost window's menu bar as a user
// does it, a click on the bar and then one on the item. The popup opens on
// the first click, so the second comes a millisecond later, once the first
// has been taken.
void MenuItem(const Line& line) {
    line.expectArgs(1, "a menu item id");
    long id = line.number16(0, "the menu item id");
    HeadlessBackend& desktop = line.desktop;
    int number = line.number;
    desktop.scheduleAction(line.at, [&desktop, id, number] {
        int barX = 0;
        int barY = 0;
        int itemX = 0;
        int itemY = 0;
        if (!win16::MenuItemClickPoints(static_cast<UINT>(id), barX, barY, itemX, itemY)) {
            throw ScriptError{number, "no menu item " + std::to_string(id) + " in the foremost menu bar"};
        }
        ScheduleClick(desktop, desktop.clock(), barX, barY);
        if (itemX != barX || itemY != barY) {
            ScheduleClick(desktop, desktop.clock() + 1, itemX, itemY);
        }
    });
}

void KeyVerb(const Line& line) {
    line.expectArgs(1, "one key name");
    auto events = KeyPress(line.args[0]);
    if (events.empty()) {
        line.fail("unknown key \"" + line.args[0] + "\"");
    }
    for (const auto& e : events) {
        line.desktop.scheduleInput(line.at, e);
    }
}

// The rest of the line is the text, '#' and all, in UTF-8.
void Type(const Line& line) {
    const std::string& text = line.rest;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            line.fail("\"type\" takes UTF-8 text");
        }
        for (const auto& e : TypeChar(text.substr(i, length))) {
            line.desktop.scheduleInput(line.at, e);
        }
        i += length;
    }
}

void SecondStart(const Line& line) {
    line.expectArgs(0, "nothing");
    line.desktop.scheduleAction(line.at, line.hooks.secondStart);
}

void Shot(const Line& line) {
    line.expectArgs(1, "one FILE.png");
    std::string file = line.args[0];
    Hooks hooks = line.hooks;
    line.desktop.scheduleAction(line.at, [hooks, file] { hooks.shot(file); });
}

using Verb = void (*)(const Line&);
const std::map<std::string, Verb>& Verbs() {
    static const std::map<std::string, Verb> verbs = {
        {"move", Move},         {"caret", Caret},       {"click", Click},
        {"dblclick", Click},    {"click-item", ClickItem}, {"menu", MenuItem},
        {"key", KeyVerb},       {"type", Type},         {"second-start", SecondStart},
        {"shot", Shot},
    };
    return verbs;
}

}  // namespace

std::vector<InputEvent> KeyPress(const std::string& fullName) {
    bool alt = false;
    bool shift = false;
    std::string name = fullName;
    for (bool more = true; more;) {
        more = false;
        for (auto [prefix, flag] : {std::pair<const char*, bool*>{"Alt+", &alt}, {"Shift+", &shift}}) {
            std::size_t n = std::strlen(prefix);
            if (name.size() > n && name.compare(0, n, prefix) == 0) {
                *flag = true;
                name = name.substr(n);
                more = true;
            }
        }
    }
    std::uint16_t vk = 0;
    std::string text;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        auto c = static_cast<unsigned char>(name[0]);
        vk = static_cast<std::uint16_t>(std::toupper(c));
        text = std::string(1, static_cast<char>(shift ? std::toupper(c) : std::tolower(c)));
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
    // Modifiers go down first and come up last, Alt outside Shift. With Alt
    // held a key still types its character: the layer makes it a system
    // character (mnemonics, Alt+Space).
    std::vector<InputEvent> out;
    if (alt) {
        out.push_back(Key(EventKind::KeyDown, VK_MENU, "", true));
    }
    if (shift) {
        out.push_back(Key(EventKind::KeyDown, VK_SHIFT, "", alt));
    }
    out.push_back(Key(EventKind::KeyDown, vk, text, alt));
    out.push_back(Key(EventKind::KeyUp, vk, "", alt));
    if (shift) {
        out.push_back(Key(EventKind::KeyUp, VK_SHIFT, "", alt));
    }
    if (alt) {
        out.push_back(Key(EventKind::KeyUp, VK_MENU, "", false));
    }
    return out;
}

std::optional<std::uint32_t> LoadScript(std::istream& in, HeadlessBackend& desktop, const Hooks& hooks) {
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
        std::string verb;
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
        if (!(words >> verb)) {
            fail("an event must follow the time");
        }
        auto at = static_cast<std::uint32_t>(ms);
        if (verb == "end") {
            end = at;
            break;
        }
        auto routine = Verbs().find(verb);
        if (routine == Verbs().end()) {
            fail("unknown event \"" + verb + "\"");
        }
        std::vector<std::string> args;
        for (std::string a; words >> a;) {
            args.push_back(a);
        }
        // The text after the verb and one blank, from the whole line.
        std::size_t verbAt = line.find(verb, line.find(msText) + msText.size());
        std::string rest = line.substr(verbAt + verb.size());
        if (!rest.empty() && rest[0] == ' ') {
            rest.erase(0, 1);
        }
        routine->second(Line{lineNo, at, verb, args, rest, desktop, hooks});
    }
    return end;
}

}  // namespace sim
