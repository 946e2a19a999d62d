// Parsing the renderer's command line: one pattern name and a few options,
// each as "--name VALUE" or "--name=VALUE"; any mistake is one line of error.
#include "tools/render/options.h"

#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <cstring>

namespace render {

// The patterns are spelled out here and again in the unknown-pattern error, while the parser goes
// by PATTERN_NAMES; a new pattern has to be added in all three.
const char USAGE[] =
    "usage: velvet-shadow-render PATTERN [--frames N] [--size WxH] [--clock MS] [--speed S]\n"
    "                            [--out FILE.png|FILE.gif] [--every K] [--trace FILE|-]\n"
    "PATTERN: None, Arc, Butterfly, Chord, Circles, Cube, Dragon, Lines, Pie, Squares, Triangles\n";

namespace {

constexpr int MAX_SIDE = 8192;
// Also the limit for --every; both are stored in an int, which this must fit.
constexpr int MAX_FRAMES = 10000000;

// A whole decimal number within [low, high].
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    // strtoll itself would take a sign or a leading space. Empty text has to be refused here,
    // because it would pass the end test below as 0.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The end test refuses trailing text: "12x" stops at the x. The caller's value is written only
    // after every test has passed.
    if (errno != 0 || *end != '\0' || v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

// Splits at the first x, so "640x480" gives 640 and 480, while "640x480x2" fails on "480x2". Width
// and height change only when both are good.
bool ParseSize(const std::string& text, int& width, int& height) {
    const std::string::size_type x = text.find('x');
    long long w = 0;
    long long h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x), 1, MAX_SIDE, w) ||
        !ParseNumber(text.substr(x + 1), 1, MAX_SIDE, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

// Goes through the arguments from left to right and stops at the first mistake. An option given
// twice keeps its last value, but a second pattern is an error.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    Options options;
    bool havePattern = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so no pattern is needed and nothing after it is looked at; a
            // mistake before it is still reported.
            options.help = true;
            return options;
        }
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            // A lone "-" is not treated as an option; it goes on to the pattern names and is
            // refused there.
            if (arg == "--" || (arg.size() > 1 && arg[0] == '-')) {
                error = "unknown option " + arg;
                return std::nullopt;
            }
            if (havePattern) {
                error = "more than one pattern given: " + arg;
                return std::nullopt;
            }
            int kind = 0;
            // The comparison is exact, so "lines" is unknown. The index found becomes the
            // PatternKind, so the table must keep the order of the enum.
            while (kind < PATTERN_COUNT && arg != PATTERN_NAMES[kind]) {
                ++kind;
            }
            if (kind == PATTERN_COUNT) {
                error = "unknown pattern \"" + arg + "\" (one of None, Arc, Butterfly, Chord, Circles, Cube, Dragon, "
                        "Lines, Pie, Squares, Triangles)";
                return std::nullopt;
            }
            options.pattern = static_cast<PatternKind>(kind);
            havePattern = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        // Only the first = splits, so "--out=a=b.png" names the file a=b.png. An unknown name in
        // this form is caught by the last branch of the chain below.
        if (const std::string::size_type eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else {
            // Checked before a value is fetched, so that a mistyped last option is called unknown
            // and not short of a value. A new option goes both here and in the chain below.
            static const char* const KNOWN[] = {"--frames", "--size", "--clock", "--speed",
                                                "--out",    "--every", "--trace"};
            bool known = false;
            for (const char* k : KNOWN) {
                known = known || name == k;
            }
            if (!known) {
                error = "unknown option " + name;
                return std::nullopt;
            }
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // Taken whatever it looks like: "--frames --out" reports a bad frame count "--out".
            value = argv[++i];
        }
        long long number = 0;
        if (name == "--frames") {
            if (!ParseNumber(value, 1, MAX_FRAMES, number)) {
                error = "bad frame count \"" + value + "\" (1 to " + std::to_string(MAX_FRAMES) + ")";
                return std::nullopt;
            }
            options.frames = static_cast<int>(number);
        } else if (name == "--size") {
            if (!ParseSize(value, options.width, options.height)) {
                error = "bad size \"" + value + "\" (WIDTHxHEIGHT, each 1 to " + std::to_string(MAX_SIDE) + ")";
                return std::nullopt;
            }
        } else if (name == "--clock") {
            // The upper bound is the largest 32-bit unsigned value, so the cast below loses
            // nothing.
            if (!ParseNumber(value, 0, 0xFFFFFFFFLL, number)) {
                error = "bad clock \"" + value + "\" (milliseconds, 0 to 4294967295)";
                return std::nullopt;
            }
            options.clock = static_cast<std::uint32_t>(number);
        } else if (name == "--speed") {
            if (!ParseNumber(value, 1, 100, number)) {
                error = "bad speed \"" + value + "\" (1 to 100)";
                return std::nullopt;
            }
            options.speed = static_cast<int>(number);
        } else if (name == "--every") {
            if (!ParseNumber(value, 1, MAX_FRAMES, number)) {
                error = "bad --every \"" + value + "\" (a frame count from 1)";
                return std::nullopt;
            }
            options.every = static_cast<int>(number);
        } else if (name == "--out") {
            options.out = value;
            // Only the part from the last dot counts, in either case: "a.b.PNG" passes as .png. A
            // name without a dot, or an empty one, is refused, so an empty options.out can only
            // mean that no file was asked for.
            const std::string::size_type dot = value.rfind('.');
            std::string ext = dot == std::string::npos ? "" : value.substr(dot);
            for (char& ch : ext) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            if (ext != ".png" && ext != ".gif") {
                error = "output file \"" + value + "\" must end in .png or .gif";
                return std::nullopt;
            }
        } else if (name == "--trace") {
            // An empty options.trace stands for no trace, so an empty name would drop the request
            // without a word.
            if (value.empty()) {
                error = "--trace needs a file name or -";
                return std::nullopt;
            }
            options.trace = value;
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // Tested after the loop because the pattern may stand anywhere among the options, and
    // options.pattern has a default that would hide its absence.
    if (!havePattern) {
        error = "no pattern given";
        return std::nullopt;
    }
    return options;
}

}  // namespace render
