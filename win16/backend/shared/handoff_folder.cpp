// Where the single-instance socket lives and whether a socket found may be
// trusted: the private folder, the socket's name for a display, and the
// checks on the running instance's socket that a later start is told of.
#include "win16/backend/shared/handoff.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace win16::backend {
namespace {

// Whether `st`, the status of `path`, is this user's and grants none of the
// mode bits `forbidden`; else false, with `why` saying which (`opened`
// follows the path when the mode is what is wrong).
bool MineAlone(const std::string& path, const struct stat& st, mode_t forbidden, const char* opened,
               std::string& why) {
    if (st.st_uid != getuid()) {
        why = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & forbidden) != 0) {
        why = path + opened;
        return false;
    }
    return true;
}

// A directory of this user that no group or other user may enter.
bool IsPrivateDir(const char* path, std::string& why) {
    struct stat st {};
    if (lstat(path, &st) != 0) {
        why = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = std::string(path) + " is not a directory";
        return false;
    }
    return MineAlone(path, st, 077, " is open to other users", why);
}

}  // namespace

std::string HandOffChannel::privateFolder(std::string& why, const std::string& tmp) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string runtimeWhy;
    if (runtime && *runtime && IsPrivateDir(runtime, runtimeWhy)) {
        return runtime;
    }
    std::string base = tmp + "/velvet-shadow-" + std::to_string(getuid());
    if ((mkdir(base.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateDir(base.c_str(), why)) {
        return base;
    }
    // Someone else has the name (another user may make it first in a shared
    // /tmp): a folder whose name nobody can foresee, made by this user alone.
    // One made by an earlier start is taken again, so that every start of
    // this user, a drawing process started again after a crash among them,
    // finds the same one.
    std::string taken = why.empty() ? base + ": " + std::strerror(errno) : why;
    std::string prefix = "velvet-shadow-" + std::to_string(getuid()) + "-";
    std::vector<std::string> earlier;
    if (DIR* dir = opendir(tmp.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
                earlier.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(earlier.begin(), earlier.end());
    for (const std::string& name : earlier) {
        std::string path = tmp + "/" + name;
        std::string ignored;
        if (IsPrivateDir(path.c_str(), ignored)) {
            why.clear();
            return path;
        }
    }
    std::string fresh = tmp + "/" + prefix + "XXXXXX";
    if (mkdtemp(fresh.data()) == nullptr) {
        why = taken + "; " + fresh + ": " + std::strerror(errno);
        return {};
    }
    why.clear();
    return fresh;
}

std::string HandOffChannel::socketName(const std::string& displayName) {
    // "host:display.screen": the screen number does not make another display.
    std::string name = displayName;
    std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        std::size_t dot = name.find('.', colon);
        if (dot != std::string::npos) {
            name.erase(dot);
        }
    }
    std::string safe = "velvet-shadow-";
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    return safe.substr(0, 80);
}

bool HandOffChannel::target(const std::string& path, std::string& why) {
    std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos ||
        std::strlen(path.c_str()) >= sizeof(sockaddr_un{}.sun_path)) {
        why = "it names no usable socket (\"" + path.substr(0, 120) + "\")";
        return false;
    }
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    if (!MineAlone(folder, st, 022, " is writable by other users", why)) {
        return false;
    }
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        why = path + " is not a socket";
        return false;
    }
    if (!MineAlone(path, st, 0, "", why)) {
        return false;
    }
    target_ = path;
    return true;
}

}  // namespace win16::backend
