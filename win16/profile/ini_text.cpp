// WIN.INI text in memory: a line scanner, and finding and editing by offsets
// into the text, so that whatever an edit does not touch stays byte for byte.
#include "win16/profile/ini_text.h"

#include <cstddef>

namespace win16::ini {
namespace {

enum class LineKind {
    Blank,
    Comment,        // ';' first
    Section,        // "[name]", anything after the ']' is ignored
    BrokenSection,  // '[' first but no ']': its keys belong to no section
    Key,            // "name=value"
    Odd,            // anything else: kept, never read
};

struct Line {
    std::size_t begin;
    std::size_t contentEnd;  // where the line end starts
    std::size_t end;         // after the line end
    LineKind kind;
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Narrows [begin, end) to leave out the blanks at either end.
void Trim(std::string_view text, std::size_t& begin, std::size_t& end) {
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

void Classify(std::string_view text, Line& line) {
    std::size_t begin = line.begin;
    std::size_t end = line.contentEnd;
    Trim(text, begin, end);
    if (begin == end) {
        line.kind = LineKind::Blank;
        return;
    }
    if (text[begin] == ';') {
        line.kind = LineKind::Comment;
        return;
    }
    if (text[begin] == '[') {
        std::size_t close = text.substr(0, end).find(']', begin + 1);
        if (close == std::string_view::npos) {
            line.kind = LineKind::BrokenSection;
            return;
        }
        line.kind = LineKind::Section;
        line.nameBegin = begin + 1;
        line.nameEnd = close;
        Trim(text, line.nameBegin, line.nameEnd);
        return;
    }
    std::size_t equals = text.substr(0, end).find('=', begin);
    if (equals == std::string_view::npos) {
        line.kind = LineKind::Odd;
        return;
    }
    line.nameBegin = begin;
    line.nameEnd = equals;
    Trim(text, line.nameBegin, line.nameEnd);
    if (line.nameBegin == line.nameEnd) {
        line.kind = LineKind::Odd;
        return;
    }
    line.kind = LineKind::Key;
    line.valueBegin = equals + 1;
    line.valueEnd = end;
    Trim(text, line.valueBegin, line.valueEnd);
}

// Lines end in CR LF, LF or CR alone; the last line may have no end.
std::vector<Line> Scan(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line{pos, pos, pos, LineKind::Blank};
        std::size_t stop = text.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos) {
            line.contentEnd = line.end = text.size();
        } else {
            line.contentEnd = stop;
            line.end = stop + 1;
            if (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') {
                line.end = stop + 2;
            }
        }
        Classify(text, line);
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

std::string_view NameOf(std::string_view text, const Line& line) {
    return text.substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

// Where a section and a key of it stand, as indexes into the lines.
struct Place {
    std::size_t header = 0;
    std::size_t sectionEnd = 0;  // the line after the section's last line
    bool hasSection = false;
    std::size_t key = 0;
    bool hasKey = false;
};

Place Locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
    Place place;
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && SameName(NameOf(text, lines[i]), section)) {
            place.hasSection = true;
            place.header = i;
            break;
        }
    }
    if (!place.hasSection) {
        return place;
    }
    for (++i; i < lines.size(); ++i) {
        LineKind kind = lines[i].kind;
        if (kind == LineKind::Section || kind == LineKind::BrokenSection) {
            break;
        }
        if (kind == LineKind::Key && !place.hasKey && SameName(NameOf(text, lines[i]), key)) {
            place.hasKey = true;
            place.key = i;
        }
    }
    place.sectionEnd = i;
    return place;
}

std::string_view LineEndOf(std::string_view text, const Line& line) {
    return text.substr(line.contentEnd, line.end - line.contentEnd);
}

// The line end for a new line: the one of the line it follows, else the
// text's first, else LF.
std::string LineEndFor(std::string_view text, const std::vector<Line>& lines, std::size_t after) {
    if (after < lines.size() && lines[after].end > lines[after].contentEnd) {
        return std::string(LineEndOf(text, lines[after]));
    }
    for (const Line& line : lines) {
        if (line.end > line.contentEnd) {
            return std::string(LineEndOf(text, line));
        }
    }
    return "\n";
}

bool HasAny(std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
}

bool HasOuterBlanks(std::string_view name) {
    return IsBlank(name.front()) || IsBlank(name.back());
}

const std::string_view LINE_BREAKERS("\r\n\0", 3);

bool Writable(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || HasAny(section, LINE_BREAKERS) || HasAny(section, "]") || HasOuterBlanks(section)) {
        return false;
    }
    if (key.empty() || HasAny(key, LINE_BREAKERS) || HasAny(key, "=") || HasOuterBlanks(key) || key[0] == '[' ||
        key[0] == ';') {
        return false;
    }
    return !HasAny(value, LINE_BREAKERS);
}

}  // namespace

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = Scan(text);
    Place place = Locate(text, lines, section, key);
    if (!place.hasKey) {
        return std::nullopt;
    }
    const Line& line = lines[place.key];
    return text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
    std::vector<Line> lines = Scan(text);
    Place place = Locate(text, lines, section, {});
    std::vector<std::string> names;
    if (!place.hasSection) {
        return names;
    }
    for (std::size_t i = place.header + 1; i < place.sectionEnd; ++i) {
        if (lines[i].kind != LineKind::Key) {
            continue;
        }
        std::string_view name = NameOf(text, lines[i]);
        bool seen = false;
        for (const std::string& known : names) {
            seen = seen || SameName(known, name);
        }
        if (!seen) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool SetValue(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
    if (!Writable(section, key, value)) {
        return false;
    }
    std::vector<Line> lines = Scan(text);
    Place place = Locate(text, lines, section, key);
    if (place.hasKey) {
        const Line& line = lines[place.key];
        text.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        return true;
    }
    std::string entry = std::string(key) + "=" + std::string(value);
    if (place.hasSection) {
        // After the section's last line that is not blank, so that the blank
        // lines that part it from the next section stay below it.
        std::size_t after = place.header;
        for (std::size_t i = place.header + 1; i < place.sectionEnd; ++i) {
            if (lines[i].kind != LineKind::Blank) {
                after = i;
            }
        }
        std::string eol = LineEndFor(text, lines, after);
        const Line& line = lines[after];
        if (line.end == line.contentEnd) {  // the text's last line, with no end yet
            text.insert(line.end, eol + entry);
        } else {
            text.insert(line.end, entry + eol);
        }
        return true;
    }
    std::string eol = LineEndFor(text, lines, lines.empty() ? 0 : lines.size() - 1);
    std::string added;
    if (!lines.empty()) {
        if (lines.back().end == lines.back().contentEnd) {
            added += eol;
        }
        if (lines.back().kind != LineKind::Blank) {
            added += eol;
        }
    }
    added += "[" + std::string(section) + "]" + eol + entry + eol;
    text += added;
    return true;
}

bool DeleteKey(std::string& text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = Scan(text);
    Place place = Locate(text, lines, section, key);
    if (!place.hasKey) {
        return false;
    }
    const Line& line = lines[place.key];
    text.erase(line.begin, line.end - line.begin);
    return true;
}

bool DeleteSection(std::string& text, std::string_view section) {
    std::vector<Line> lines = Scan(text);
    Place place = Locate(text, lines, section, {});
    if (!place.hasSection) {
        return false;
    }
    std::size_t begin = lines[place.header].begin;
    std::size_t end = lines[place.sectionEnd - 1].end;
    text.erase(begin, end - begin);
    return true;
}

}  // namespace win16::ini
