// The simulator's script: one event a line, "MS EVENT ARGS", turned into
// input and host actions on the headless desktop.
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "win16/backend/headless/headless.h"

namespace sim {

// What a script line asks of the host beyond input.
struct Hooks {
    std::function<void()> secondStart;
    std::function<void(const std::string&)> shot;
};

struct ScriptError {
    int line;
    std::string message;
};

// Reads the script and schedules its events on `desktop`. Returns the time
// of its "end" event, if it has one. Throws ScriptError for a malformed line
// here, and later, from the run, for a "click-item" or "menu" line that
// names nothing on the screen when its time comes.
std::optional<std::uint32_t> LoadScript(std::istream& in, win16::backend::HeadlessBackend& desktop, const Hooks& hooks);

// The input events of one key press and release: a letter or digit, a named
// key (Return, Space, Tab, Back, Escape, Up, Down, Left, Right, Home, End,
// Insert, Delete, PageUp or Prior, PageDown or Next, Shift, Alt, F1 to F12),
// each optionally after "Shift+" and "Alt+" (held around it). Empty when the
// name is not a key.
std::vector<win16::backend::InputEvent> KeyPress(const std::string& name);

}  // namespace sim
