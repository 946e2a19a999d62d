// The WIN.INI file on disk: its location, whole-file reads, and locked,
// atomic updates (temporary file, fsync, rename, fsync of the folder).
#include "win16/profile/profile_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win16/host.h"

namespace win16 {
namespace {

std::string profileOverride;
std::string privatePrefix;
std::function<bool(profile::WriteStep)> stepHook;

// A larger file is not a profile this program wrote or can sensibly edit.
constexpr off_t MAX_PROFILE_BYTES = 16 * 1024 * 1024;

bool StepFails(profile::WriteStep step) {
    return stepHook && stepHook(step);
}

// A descriptor closed on every path out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now, reporting the error that close finds (a delayed write error).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file that a write must replace: a symbolic link is followed, so that
// the link stays and its target gets the new text.
bool ResolveTarget(const std::string& path, std::string& target) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = path;
        return true;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return false;
    }
    target = resolved;
    std::free(resolved);
    return true;
}

// Whether the file at `path` may be replaced, and the mode that the new file
// gets: the old file's own, 0600 for a file not there yet. A file whose owner
// may not write it is left alone, as Windows leaves a read-only WIN.INI; the
// mode bits decide, not access(2), since root may write any file.
bool ModeForWrite(const std::string& path, mode_t& mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        mode = 0600;
        return errno == ENOENT;
    }
    mode = st.st_mode & 0777;
    return (st.st_mode & S_IWUSR) != 0;
}

bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    using profile::WriteStep;
    std::string temp = path + ".tmp";
    bool written = false;
    {
        if (StepFails(WriteStep::OpenTemp)) {
            return false;
        }
        // The lock is held, so one fixed name serves; a crash leaves at most
        // this one file behind, and the next write truncates it.
        Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!out.ok()) {
            return false;
        }
        written = ::fchmod(out.get(), mode) == 0 && !StepFails(WriteStep::WriteTemp) && WriteAll(out.get(), text) &&
                  !StepFails(WriteStep::SyncTemp) && ::fsync(out.get()) == 0;
        written = out.close() && written;
    }
    if (!written || StepFails(WriteStep::Rename) || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is durable only once the folder is flushed; the new file is
    // in place either way, so a failure here does not undo the write.
    if (!StepFails(WriteStep::SyncFolder)) {
        Fd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.ok()) {
            ::fsync(folder.get());
        }
    }
    return true;
}

}  // namespace

void SetProfilePath(const std::string& path) {
    profileOverride = path;
}

void SetPrivateProfilePrefix(const std::string& prefix) {
    privatePrefix = prefix;
}

namespace profile {

std::string PrivateProfilePath(const char* file) {
    if (privatePrefix.empty() || file == nullptr || file[0] == '\0' || std::strchr(file, '/') != nullptr) {
        return {};
    }
    return privatePrefix + file;
}

std::string ProfilePath() {
    if (!profileOverride.empty()) {
        return profileOverride;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = ::getpwuid(::getuid());
            home = user != nullptr ? user->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] == '\0') {
            return {};
        }
        base = std::string(home) + "/.config";
    }
    return base + "/velvet-shadow/win.ini";
}

bool IsDefaultProfile() {
    return profileOverride.empty();
}

ReadResult ReadProfileFile(const std::string& path, std::string& text) {
    text.clear();
    if (path.empty()) {
        return ReadResult::Missing;
    }
    // Non-blocking, so that a FIFO put in the profile's place cannot hold
    // the open; it is refused below as every file that is not regular.
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_PROFILE_BYTES) {
        return ReadResult::Failed;
    }
    // Room for the whole file at once: growing by doubling would hold up to
    // twice its size, and for a moment three times.
    text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            text.clear();
            return ReadResult::Failed;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(MAX_PROFILE_BYTES)) {
            text.clear();
            return ReadResult::Failed;
        }
    }
    return ReadResult::Read;
}

bool MakeProfileFolder(const std::string& path) {
    std::string folder = FolderOf(path);
    // Each missing folder on the way is made private to the user: the last
    // one holds the password's stored form, and the ones above it (such as
    // ~/.config) are the user's own.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool UpdateProfileFile(const std::string& path, const std::function<bool(std::string&)>& edit, bool secret) {
    // The file that a link names is the one replaced, beside itself; the
    // link stays. A file that may not be written is refused before its lock
    // file is made, so that a refused write leaves nothing behind.
    std::string target;
    mode_t mode = 0600;
    if (path.empty() || !ResolveTarget(path, target) || !ModeForWrite(target, mode)) {
        return false;
    }
    if (StepFails(WriteStep::Lock)) {
        return false;
    }
    Fd lock(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.ok()) {
        return false;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // Read inside the lock: a writer that finished while this one waited has
    // its change in the text edited here.
    std::string text;
    if (StepFails(WriteStep::Read) || ReadProfileFile(target, text) == ReadResult::Failed) {
        return false;
    }
    // The mode again inside the lock: the file may have changed meanwhile.
    std::string before = text;
    if (!ModeForWrite(target, mode) || !edit(text)) {
        return false;
    }
    // A file that others may read must not keep a secret readable to them.
    constexpr mode_t SECRET_MODE = 0600;
    bool narrow = secret && mode != SECRET_MODE;
    if (secret) {
        mode = SECRET_MODE;
    }
    struct stat st {};
    if (text == before && !narrow && ::stat(target.c_str(), &st) == 0) {
        return true;
    }
    return ReplaceFile(target, text, mode);  // the lock goes with its descriptor
}

void SetWriteStepHook(std::function<bool(WriteStep)> hook) {
    stepHook = std::move(hook);
}

}  // namespace profile
}  // namespace win16
