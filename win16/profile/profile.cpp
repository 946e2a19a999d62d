// The profile services: GetProfileInt, GetProfileString and
// WriteProfileString over the user's WIN.INI, and the private profiles
// (GetPrivateProfileString, WritePrivateProfileString) that the program keeps
// in its runtime folder. Each call reads the file afresh; each write is one
// locked, atomic update of it.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win16/profile/ini_text.h"
#include "win16/profile/profile_file.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace {

using namespace win16;

// The value of section/key in the profile at `path`, up to any NUL byte in it, or nothing.
bool ReadValue(const std::string& path, LPCSTR section, LPCSTR key, std::string& value) {
    std::string text;
    if (section == nullptr || key == nullptr || profile::ReadProfileFile(path, text) != profile::ReadResult::Read) {
        return false;
    }
    std::optional<std::string_view> found = ini::FindValue(text, section, key);
    if (!found) {
        return false;
    }
    value.assign(found->substr(0, found->find('\0')));
    return true;
}

// A value's leading decimal digits; a value without any reads as 0. Larger
// numbers stop at the largest UINT rather than wrap into a small one.
UINT LeadingNumber(const std::string& value) {
    unsigned long number = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9') {
            break;
        }
        number = std::min<unsigned long>(number * 10 + static_cast<unsigned long>(ch - '0'), 0xFFFF);
    }
    return static_cast<UINT>(number);
}

// Copies `text` cut to size - 1 bytes and terminates; the count copied.
int CopyCut(std::string_view text, LPSTR buffer, int size) {
    std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

// The key names of a section, each terminated, the list ending in a second
// terminator; a list that does not fit is cut after whole bytes and still
// ends in two terminators.
int CopyKeyNames(const std::string& path, LPCSTR section, LPSTR buffer, int size) {
    std::string text;
    std::string list;
    if (section != nullptr && profile::ReadProfileFile(path, text) == profile::ReadResult::Read) {
        for (const std::string& name : ini::KeyNames(text, section)) {
            list.append(name.c_str(), std::strlen(name.c_str()) + 1);
        }
    }
    if (list.size() + 1 <= static_cast<std::size_t>(size)) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<int>(list.empty() ? 0 : list.size() - 1);
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), static_cast<std::size_t>(size - 2));
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// GetProfileString and GetPrivateProfileString over the profile at `path`.
int ReadString(const std::string& path, LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size) {
    int count = 0;
    if (buffer != nullptr && size > 0) {
        std::string value;
        if (key == nullptr) {
            count = CopyKeyNames(path, section, buffer, size);
        } else if (ReadValue(path, section, key, value)) {
            count = CopyCut(value, buffer, size);
        } else {
            count = CopyCut(defaultValue != nullptr ? defaultValue : "", buffer, size);
        }
    }
    return count;
}

// WriteProfileString, WriteProfileSecret and WritePrivateProfileString into
// the profile at `path`, whose folder the caller has made sure of. A missing
// key or value removes the section or the key; removing what is not there is
// no failure.
BOOL WriteString(const std::string& path, LPCSTR section, LPCSTR key, LPCSTR value, bool secret = false) {
    if (section == nullptr || path.empty()) {
        return FALSE;
    }
    return profile::UpdateProfileFile(path, [&](std::string& text) {
        if (key == nullptr) {
            ini::DeleteSection(text, section);
            return true;
        }
        if (value == nullptr) {
            ini::DeleteKey(text, section, key);
            return true;
        }
        return ini::SetValue(text, section, key, value);
    }, secret) ? TRUE : FALSE;
}

// A value as the trace writes it. The trace file is a plain file of the
// user's, kept for anyone debugging: a password's stored form (what
// WriteProfileSecret writes, and any key named Password, which is where a
// screen saver keeps it) is a secret and stands there as "(hidden)". A null
// value (a removal, a read that filled no buffer) is written as 0 either way.
auto ValueText(LPCSTR key, LPCSTR value, bool secret = false) {
    return trace::Lazy([key, value, secret] {
        const bool hidden = secret || (key != nullptr && strcasecmp(key, "Password") == 0);
        return value != nullptr && hidden ? std::string("(hidden)") : trace::format::Str(value);
    });
}

}  // namespace

UINT GetProfileInt(LPCSTR section, LPCSTR key, int defaultValue) {
    trace::Call c("GetProfileInt");
    c.args(trace::Str(section), trace::Str(key), defaultValue);
    std::string value;
    return c.result(ReadValue(profile::ProfilePath(), section, key, value) ? LeadingNumber(value)
                                                                           : static_cast<UINT>(defaultValue));
}

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size) {
    trace::Call c("GetProfileString");
    int count = ReadString(profile::ProfilePath(), section, key, defaultValue, buffer, size);
    c.args(trace::Str(section), trace::Str(key), trace::Str(defaultValue),
           ValueText(key, buffer != nullptr && size > 0 ? buffer : nullptr), size);
    return c.result(count);
}

namespace {

BOOL WriteUserProfile(LPCSTR section, LPCSTR key, LPCSTR value, bool secret) {
    std::string path = profile::ProfilePath();
    return section != nullptr && !path.empty() && (!profile::IsDefaultProfile() || profile::MakeProfileFolder(path)) &&
           WriteString(path, section, key, value, secret);
}

// WriteProfileString and WriteProfileSecret, traced as `name`.
BOOL WriteUserProfileTraced(const char* name, LPCSTR section, LPCSTR key, LPCSTR value, bool secret) {
    trace::Call c(name);
    c.args(trace::Str(section), trace::Str(key), ValueText(key, value, secret));
    return c.result(WriteUserProfile(section, key, value, secret));
}

}  // namespace

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WriteUserProfileTraced("WriteProfileString", section, key, value, false);
}

BOOL WriteProfileSecret(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WriteUserProfileTraced("WriteProfileSecret", section, key, value, true);
}

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size, LPCSTR file) {
    trace::Call c("GetPrivateProfileString");
    int count = ReadString(profile::PrivateProfilePath(file), section, key, defaultValue, buffer, size);
    c.args(trace::Str(section), trace::Str(key), trace::Str(defaultValue),
           ValueText(key, buffer != nullptr && size > 0 ? buffer : nullptr), size, trace::Str(file));
    c.result(count);
    return count;
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    trace::Call c("WritePrivateProfileString");
    c.args(trace::Str(section), trace::Str(key), ValueText(key, value), trace::Str(file));
    // The program's own files in its private folder: a link found there is
    // none of them and is replaced, never written through, and no file is
    // left open to others.
    std::string path = profile::PrivateProfilePath(file);
    struct stat st {};
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(path.c_str());
    }
    BOOL ok = WriteString(path, section, key, value, true);
    c.result(ok);
    return ok;
}
