// The WIN.INI file on disk: where it lives, reading it whole, and changing it
// so that a crash or a second writer at any moment leaves either the old file
// or the new one, whole. A change runs under an advisory lock on a lock file
// beside the profile, reads the file inside the lock, writes the edited text
// to a temporary file beside it, flushes it and renames it over the original.
#pragma once
#include <functional>
#include <string>

namespace win16::profile {

// The profile in use: the path that SetProfilePath gave, else
// $XDG_CONFIG_HOME/velvet-shadow/win.ini, else ~/.config/velvet-shadow/win.ini.
// Empty when no home can be found.
std::string ProfilePath();
// Where the private profile `file` lives: the prefix that
// SetPrivateProfilePrefix gave and the name. Empty (such a profile is not
// kept) without a prefix, and for a name that is empty or holds a folder: the
// program names its private profiles, and none of them lies elsewhere.
std::string PrivateProfilePath(const char* file);
// Whether ProfilePath is the user's own (its folder is made on first write).
bool IsDefaultProfile();

enum class ReadResult {
    Read,     // `text` holds the whole file
    Missing,  // no such file: `text` is empty
    Failed,   // a file is there but could not be read whole (a folder, no access, too large)
};
ReadResult ReadProfileFile(const std::string& path, std::string& text);

// Makes the folders above `path`, the last one 0700. False when it cannot.
bool MakeProfileFolder(const std::string& path);

// Edits the file at `path` under its lock. `edit` gets the current text (empty
// for a missing file) and returns false to write nothing. A file that could
// not be read, or whose mode denies its owner writing, is never rewritten.
// The new file keeps the old one's mode (a new one is 0600); with `secret`
// (the text holds a password's stored form) it is 0600 whatever the old mode
// was. A symbolic link stays, and the file it names gets the new text. True
// once the new text is in place, or when the edit left the text (and the
// mode) as it was.
bool UpdateProfileFile(const std::string& path, const std::function<bool(std::string&)>& edit,
                       bool secret = false);

// The steps of an update, in order. A test hook sees each one before it runs.
enum class WriteStep { Lock, Read, OpenTemp, WriteTemp, SyncTemp, Rename, SyncFolder };
// Returning true from the hook makes that step fail as its system call would.
// An empty hook removes it.
void SetWriteStepHook(std::function<bool(WriteStep)> hook);

}  // namespace win16::profile
