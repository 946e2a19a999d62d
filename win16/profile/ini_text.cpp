// WIN.INI text in memory: a line scanner, and finding and editing by offsets
// into the text, so that whatever an edit does not touch stays byte for byte.
// Every call is one pass over the text and holds no more than a line at a
// time besides what it returns.
#include "win16/profile/ini_text.h"

#include <cstddef>
#include <unordered_set>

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

// Lines end in CR LF, LF or CR alone; the last line may have no end. The
// scanner hands out one line at a time, so that a pass over the text holds
// one line, never a list of them: a file of millions of short lines costs no
// more memory than its text.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : text_(text) {}

    bool Next(Line& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        line = Line{pos_, pos_, pos_, LineKind::Blank};
        std::size_t stop = pos_;
        while (stop < text_.size() && text_[stop] != '\n' && text_[stop] != '\r') {
            ++stop;
        }
        if (stop == text_.size()) {
            line.contentEnd = line.end = text_.size();
        } else {
            line.contentEnd = stop;
            line.end = stop + 1;
            if (text_[stop] == '\r' && stop + 1 < text_.size() && text_[stop + 1] == '\n') {
                line.end = stop + 2;
            }
        }
        Classify(text_, line);
        pos_ = line.end;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view NameOf(std::string_view text, const Line& line) {
    return text.substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

std::string_view RawValueOf(std::string_view text, const Line& line) {
    return text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

// A value with blanks at either end is written inside double quotes, as
// WIN.INI readers accept, since the blanks around a value are not part of
// it: k=" two " reads as " two ". A read takes off one pair of quotes that
// encloses the whole trimmed value, so a value that itself begins and ends
// with a quote is written inside a second pair to come back whole.
std::string_view Unquoted(std::string_view raw) {
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        return raw.substr(1, raw.size() - 2);
    }
    return raw;
}

std::string Quoted(std::string_view value) {
    bool quote = !value.empty() &&
                 (IsBlank(value.front()) || IsBlank(value.back()) || Unquoted(value).size() != value.size());
    return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

// Where a section and a key of it stand, found in one pass.
struct Place {
    bool hasSection = false;
    Line header{};
    Line lastFilled{};           // the section's last line that is not blank: the header when none
    std::size_t sectionEnd = 0;  // after the section's last line
    bool hasKey = false;
    Line key{};
    bool hasLines = false;
    Line last{};                 // the text's last line, when no section was found
};

Place Locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    LineScanner scanner(text);
    Line line{};
    while (scanner.Next(line)) {
        place.hasLines = true;
        place.last = line;
        if (line.kind == LineKind::Section && SameName(NameOf(text, line), section)) {
            place.hasSection = true;
            place.header = line;
            break;
        }
    }
    if (!place.hasSection) {
        return place;
    }
    place.lastFilled = place.header;
    place.sectionEnd = place.header.end;
    while (scanner.Next(line)) {
        if (line.kind == LineKind::Section || line.kind == LineKind::BrokenSection) {
            break;
        }
        place.sectionEnd = line.end;
        if (line.kind != LineKind::Blank) {
            place.lastFilled = line;
        }
        if (line.kind == LineKind::Key && !place.hasKey && SameName(NameOf(text, line), key)) {
            place.hasKey = true;
            place.key = line;
        }
    }
    return place;
}

// The line end for a new line: the one of the line it follows, else the
// text's first, else LF.
std::string LineEndFor(std::string_view text, const Line& after) {
    if (after.end > after.contentEnd) {
        return std::string(text.substr(after.contentEnd, after.end - after.contentEnd));
    }
    std::size_t stop = text.find_first_of("\r\n");
    if (stop == std::string_view::npos) {
        return "\n";
    }
    return (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? "\r\n"
                                                                                      : std::string(1, text[stop]);
}

// Hashes a name as SameName compares it, without regard to ASCII case.
struct NameHash {
    std::size_t operator()(std::string_view name) const {
        std::size_t hash = 14695981039346656037ull;  // FNV-1a
        for (char c : name) {
            hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
        }
        return hash;
    }
};

struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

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
    Place place = Locate(text, section, key);
    if (!place.hasKey) {
        return std::nullopt;
    }
    return Unquoted(RawValueOf(text, place.key));
}

std::vector<std::string> KeyNames(std::string_view text, std::string_view section) {
    std::vector<std::string> names;
    LineScanner scanner(text);
    Line line{};
    bool inSection = false;
    while (!inSection && scanner.Next(line)) {
        inSection = line.kind == LineKind::Section && SameName(NameOf(text, line), section);
    }
    std::vector<std::string_view> keys;
    while (inSection && scanner.Next(line)) {
        if (line.kind == LineKind::Section || line.kind == LineKind::BrokenSection) {
            break;
        }
        if (line.kind == LineKind::Key) {
            keys.push_back(NameOf(text, line));
        }
    }
    // The names seen so far, as views into the text: one look-up a key, in
    // a table sized for them all at once.
    std::unordered_set<std::string_view, NameHash, NameEqual> seen(keys.size());
    names.reserve(keys.size());
    for (std::string_view key : keys) {
        if (seen.insert(key).second) {
            names.emplace_back(key);
        }
    }
    return names;
}

bool SetValue(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
    if (!Writable(section, key, value)) {
        return false;
    }
    Place place = Locate(text, section, key);
    if (place.hasKey) {
        // A value that already reads back as given stays as written, so that
        // setting it again leaves the text as it was.
        const Line& line = place.key;
        if (Unquoted(RawValueOf(text, line)) != value) {
            text.replace(line.valueBegin, line.valueEnd - line.valueBegin, Quoted(value));
        }
        return true;
    }
    std::string entry = std::string(key) + "=" + Quoted(value);
    if (place.hasSection) {
        // After the section's last line that is not blank, so that the blank
        // lines that part it from the next section stay below it.
        const Line& after = place.lastFilled;
        std::string eol = LineEndFor(text, after);
        if (after.end == after.contentEnd) {  // the text's last line, with no end yet
            text.insert(after.end, eol + entry);
        } else {
            text.insert(after.end, entry + eol);
        }
        return true;
    }
    std::string eol = LineEndFor(text, place.last);
    std::string added;
    if (place.hasLines) {
        if (place.last.end == place.last.contentEnd) {
            added += eol;
        }
        if (place.last.kind != LineKind::Blank) {
            added += eol;
        }
    }
    added += "[" + std::string(section) + "]" + eol + entry + eol;
    text += added;
    return true;
}

bool DeleteKey(std::string& text, std::string_view section, std::string_view key) {
    Place place = Locate(text, section, key);
    if (!place.hasKey) {
        return false;
    }
    text.erase(place.key.begin, place.key.end - place.key.begin);
    return true;
}

bool DeleteSection(std::string& text, std::string_view section) {
    Place place = Locate(text, section, {});
    if (!place.hasSection) {
        return false;
    }
    text.erase(place.header.begin, place.sectionEnd - place.header.begin);
    return true;
}

}  // namespace win16::ini
