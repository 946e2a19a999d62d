// The simulator's script reader on any text: a line it cannot read is a
// ScriptError with its line number, never a crash, and whatever it reads is
// scheduled on the headless desktop. The schedule is not played.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/sim/script.h"
#include "win16/backend/headless/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    win16::backend::HeadlessBackend desktop;
    sim::Hooks hooks;
    hooks.secondStart = [] {};
    hooks.shot = [](const std::string&) {};
    try {
        sim::LoadScript(in, desktop, hooks);
    } catch (const sim::ScriptError& error) {
        if (error.line < 1 || error.message.empty()) {
            std::abort();
        }
    }
    return 0;
}
