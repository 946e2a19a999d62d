// The WIN.INI file on disk: where it lives, what a read makes of files that
// are not a profile, and that a failed or interrupted write, or two writers
// at once, leave a whole file with every write in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "win16/host.h"
#include "win16/profile/ini_text.h"
#include "win16/profile/profile_file.h"

namespace {

namespace fs = std::filesystem;
using win16::profile::ReadResult;
using win16::profile::WriteStep;

// Each test works on a win.ini path in its own temporary folder and drives whole updates through
// Set, which hands UpdateProfileFile an edit of the text. An update passes through the steps named
// by WriteStep, and a process-wide hook sees them: returning true makes a step fail, while
// returning false lets it go on. Tests use the hook to inject failures, crashes and delays, then
// check the file's bytes, its mode and what lies beside it. The hook must be cleared after each
// test or it would act on the next one.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vs-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "win.ini").string();
    }
    void TearDown() override {
        // An empty function takes the hook away, so no step is failed or delayed in later tests.
        win16::profile::SetWriteStepHook({});
        fs::remove_all(dir_);
    }

    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        // ASSERT cannot be used in a function that returns a value. When stat fails the zeroed
        // struct gives mode 0, and the test goes on with the failure recorded.
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask keeps the set-id and sticky bits besides the nine permission bits, so an
        // unexpected one would show in a comparison.
        return st.st_mode & 07777;
    }
    // The edit receives the file's current text and changes it in place, so other sections and
    // comments are carried over by the update. The section is fixed to "S".
    static bool Set(const std::string& path, const char* key, const std::string& value) {
        return win16::profile::UpdateProfileFile(
            path, [&](std::string& text) { return win16::ini::SetValue(text, "S", key, value); });
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(ProfileFile, MakesAMissingFileAndItsFoldersPrivate) {
    std::string nested = (dir_ / "config" / "velvet-shadow" / "win.ini").string();
    // Making the folders is a call of its own, made before the write. Two levels are missing here,
    // and both have to come out private, not just the last.
    ASSERT_TRUE(win16::profile::MakeProfileFolder(nested));
    EXPECT_EQ(Mode(dir_ / "config"), 0700u);
    EXPECT_EQ(Mode(dir_ / "config" / "velvet-shadow"), 0700u);

    ASSERT_TRUE(Set(nested, "k", "v"));
    EXPECT_EQ(Get(nested), "[S]\nk=v\n");
    EXPECT_EQ(Mode(nested), 0600u);
    // The new content goes through a neighbour named with ".tmp"; after a finished write it must
    // be gone.
    EXPECT_FALSE(fs::exists(nested + ".tmp"));
}

TEST_F(ProfileFile, ReadsOnlyARegularFileWhole) {
    std::string text;
    EXPECT_EQ(win16::profile::ReadProfileFile(path_, text), ReadResult::Missing);

    // The length has to be given because of the NUL inside. Eleven takes in the ten characters and
    // the literal's own closing NUL, so the read must return NULs and a lone CR unchanged.
    Put(path_, std::string("[S]\r\nk=\0v\r", 11));
    EXPECT_EQ(win16::profile::ReadProfileFile(path_, text), ReadResult::Read);
    EXPECT_EQ(text, std::string("[S]\r\nk=\0v\r", 11));

    std::string folder = (dir_ / "folder").string();
    fs::create_directory(folder);
    EXPECT_EQ(win16::profile::ReadProfileFile(folder, text), ReadResult::Failed);
    // The text still held the previous file's bytes, so a failed read must clear it and not leave
    // old content for the caller to use.
    EXPECT_TRUE(text.empty());

    // A FIFO must neither block the open nor be read.
    std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(win16::profile::ReadProfileFile(fifo, text), ReadResult::Failed);
}

TEST_F(ProfileFile, NeverReplacesAFolderInTheProfilesPlace) {
    std::string folder = (dir_ / "folder").string();
    fs::create_directory(folder);
    EXPECT_FALSE(Set(folder, "k", "v"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder + ".tmp"));
}

TEST_F(ProfileFile, NeverRewritesAFileItCouldNotRead) {
    // Permission bits do not stop root from reading, so the failure this test needs would not
    // happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    Put(path_, "[S]\nsecret=1\n");
    fs::permissions(path_, fs::perms::none);
    // If an unreadable file were taken for an empty one, the write would replace it and lose the
    // secret line.
    EXPECT_FALSE(Set(path_, "k", "v"));
    // The mode is given back so that Get can read the file and show it was not replaced.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Get(path_), "[S]\nsecret=1\n");
}

TEST_F(ProfileFile, AFailedStepLeavesTheOldFile) {
    const std::string before = "; mine\r\n[S]\r\nk=old\r\n";
    // These are the steps up to and including the rename. Failing at one of them must leave the
    // old bytes and no temporary file.
    for (WriteStep step : {WriteStep::Lock, WriteStep::Read, WriteStep::OpenTemp, WriteStep::WriteTemp,
                           WriteStep::SyncTemp, WriteStep::Rename}) {
        Put(path_, before);
        // The hook returns true for the chosen step alone, so the steps before it really run and
        // have something to clean up.
        win16::profile::SetWriteStepHook([step](WriteStep at) { return at == step; });
        EXPECT_FALSE(Set(path_, "k", "new")) << static_cast<int>(step);
        EXPECT_EQ(Get(path_), before) << static_cast<int>(step);
        EXPECT_FALSE(fs::exists(path_ + ".tmp")) << static_cast<int>(step);
    }
    // Once renamed the new file is in place, whatever the folder's flush says.
    win16::profile::SetWriteStepHook([](WriteStep at) { return at == WriteStep::SyncFolder; });
    // The folder's flush comes after the rename, so its failure cannot undo the change and the
    // write still reports success.
    EXPECT_TRUE(Set(path_, "k", "new"));
    EXPECT_EQ(Get(path_), "; mine\r\n[S]\r\nk=new\r\n");
}

TEST_F(ProfileFile, ACrashAtAnyStepLeavesAWholeFile) {
    const std::string before = "[S]\nk=old\n";
    const std::string after = "[S]\nk=new\n";
    for (WriteStep step : {WriteStep::Lock, WriteStep::Read, WriteStep::OpenTemp, WriteStep::WriteTemp,
                           WriteStep::SyncTemp, WriteStep::Rename, WriteStep::SyncFolder}) {
        Put(path_, before);
        // The crash happens in a child process. The hook it sets lives in its own copy of memory,
        // so the parent's later Set runs without one.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit ends the process on the spot, with no destructors and no clean-up, as a crash
            // would. Status 0 means the step was reached; the 1 after Set would mean the hook
            // never saw it.
            win16::profile::SetWriteStepHook([step](WriteStep at) {
                if (at == step) {
                    ::_exit(0);
                }
                return false;
            });
            Set(path_, "k", "new");
            ::_exit(1);  // never reached: the crash comes first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << static_cast<int>(step);
        // The hook is asked before the step is carried out: a crash at Rename still finds the old
        // file, and only at SyncFolder is the new one in place.
        EXPECT_EQ(Get(path_), step == WriteStep::SyncFolder ? after : before) << static_cast<int>(step);

        // Whatever the crash left beside the file, the next write goes through.
        ASSERT_TRUE(Set(path_, "k", "next")) << static_cast<int>(step);
        // A temporary file left by the dead child must not block the next writer, and it has to be
        // gone once that write succeeds.
        EXPECT_EQ(Get(path_), "[S]\nk=next\n") << static_cast<int>(step);
        EXPECT_FALSE(fs::exists(path_ + ".tmp")) << static_cast<int>(step);
    }
}

TEST_F(ProfileFile, TwoWritersLoseNeitherWrite) {
    Put(path_, "[Other]\nx=1\n");
    constexpr int ROUNDS = 20;
    pid_t children[2];
    const char* keys[2] = {"a", "b"};
    for (int w = 0; w < 2; ++w) {
        // Each child changes a key of its own in the same file, so a value that goes missing can
        // only have been overwritten by the other's stale copy.
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            // Dwell between the read and the write, where a writer without
            // the lock would lose the other's change.
            win16::profile::SetWriteStepHook([](WriteStep at) {
                if (at == WriteStep::OpenTemp) {
                    ::usleep(2000);
                }
                return false;
            });
            bool ok = true;
            for (int i = 1; i <= ROUNDS; ++i) {
                // Set stands on the left of && so that it runs in every round, even after one has
                // failed.
                ok = Set(path_, keys[w], std::to_string(i)) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        // Both children must be finished before the file is read, or the last rounds could still
        // be under way.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = Get(path_);
    // Both keys must hold the last round, 20. A writer that had read b=19 before the other stored
    // b=20 would put 19 back with its own change. The "-" marks a key that is missing altogether.
    EXPECT_EQ(win16::ini::FindValue(text, "S", "a").value_or("-"), std::to_string(ROUNDS));
    EXPECT_EQ(win16::ini::FindValue(text, "S", "b").value_or("-"), std::to_string(ROUNDS));
    EXPECT_EQ(win16::ini::FindValue(text, "Other", "x").value_or("-"), "1");
}

TEST_F(ProfileFile, WritesThroughASymbolicLink) {
    std::string real = (dir_ / "real.ini").string();
    Put(real, "[S]\nk=1\n");
    fs::create_symlink(real, path_);
    ASSERT_TRUE(Set(path_, "k", "2"));
    // Renaming the new file onto the link's own path would turn the link into a plain file and
    // leave the target with the old value.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(Get(real), "[S]\nk=2\n");
}

// What is in a folder, by name.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // A sorted set makes the comparison independent of the order in which the folder lists its
        // entries.
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(ProfileFile, AWriteKeepsTheFilesModeThroughALink) {
    // Through a link to another folder: the new file is made and renamed
    // beside the target, whose mode it takes; the link stays as it was.
    fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    std::string real = (elsewhere / "real.ini").string();
    // The link's target is relative, so it counts from the link's folder. Taken from the working
    // directory it would lead to the wrong place.
    fs::create_symlink(fs::path("elsewhere") / "real.ini", path_);
    for (unsigned mode : {0644u, 0640u, 0604u, 0600u, 0200u}) {
        Put(real, "[S]\nk=1\n");
        ASSERT_EQ(::chmod(real.c_str(), mode), 0);
        // The file is written first through the link and then directly, so both ways must keep the
        // mode, and the last value is "direct".
        for (const std::string& path : {path_, real}) {
            EXPECT_TRUE(Set(path, "k", path == real ? "direct" : "linked")) << std::oct << mode;
            EXPECT_EQ(Mode(real), mode) << std::oct << mode;
        }
        EXPECT_EQ(Get(real), "[S]\nk=direct\n") << std::oct << mode;
        EXPECT_EQ(fs::read_symlink(path_), fs::path("elsewhere") / "real.ini");
        // Just the folder and the link may be here: no temporary or lock file appears beside the
        // link.
        EXPECT_EQ(Names(dir_), (std::set<std::string>{"elsewhere", "win.ini"})) << std::oct << mode;
    }
}

TEST_F(ProfileFile, RefusesAFileItsOwnerMayNotWrite) {
    // The mode decides, for root as for anyone: root could write it all.
    const std::string before = "[S]\nk=1\n";
    std::string real = (dir_ / "real.ini").string();
    std::string link = (dir_ / "link.ini").string();
    fs::create_symlink(real, link);
    // In 0464 and 0466 the group or others may write but the owner may not; the owner's bit alone
    // decides, so these are refused as well.
    for (unsigned mode : {0444u, 0400u, 0000u, 0464u, 0466u}) {
        Put(real, before);
        ASSERT_EQ(::chmod(real.c_str(), mode), 0);
        for (const std::string& path : {real, link}) {
            EXPECT_FALSE(Set(path, "k", "2")) << std::oct << mode << " " << path;
            // The file already holds this value and nothing would change, yet the caller must
            // still hear that the profile cannot be written.
            EXPECT_FALSE(Set(path, "k", "1")) << "the same value, still refused: " << std::oct << mode;
        }
        EXPECT_EQ(Get(real), before) << std::oct << mode;
        EXPECT_EQ(Mode(real), mode) << std::oct << mode;
        EXPECT_TRUE(fs::is_symlink(link));
        // A refused write leaves nothing behind, neither a temporary file nor a lock file.
        EXPECT_EQ(Names(dir_), (std::set<std::string>{"link.ini", "real.ini"})) << std::oct << mode;
    }
}

TEST(ProfilePath, FollowsTheOverrideThenXdgThenHome) {
    struct Case {
        const char* name;
        // No value means the variable is unset, which is a different case from one set to an empty
        // text.
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string override;
        std::string expected;
    };
    // The override comes first, then XDG_CONFIG_HOME, then .config under HOME. An XDG value that
    // is empty or relative, such as "cfg", counts as unset, so the path falls back to
    // /home/u/.config.
    const Case cases[] = {
        {"xdg", "/x/cfg", "/home/u", "", "/x/cfg/velvet-shadow/win.ini"},
        {"no xdg", std::nullopt, "/home/u", "", "/home/u/.config/velvet-shadow/win.ini"},
        {"relative xdg is ignored", "cfg", "/home/u", "", "/home/u/.config/velvet-shadow/win.ini"},
        {"empty xdg is ignored", "", "/home/u", "", "/home/u/.config/velvet-shadow/win.ini"},
        {"override wins", "/x/cfg", "/home/u", "/tmp/mine.ini", "/tmp/mine.ini"},
    };
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The old values are copied before the loop changes the environment, since the pointers from
    // getenv may not survive that.
    std::optional<std::string> oldXdg = savedXdg ? std::optional<std::string>(savedXdg) : std::nullopt;
    std::optional<std::string> oldHome = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
    auto put = [](const char* name, const std::optional<std::string>& value) {
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    };
    for (const Case& c : cases) {
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        win16::SetProfilePath(c.override);
        EXPECT_EQ(win16::profile::ProfilePath(), c.expected) << c.name;
        // The profile is the default one exactly when no override is set, whichever variable the
        // path came from.
        EXPECT_EQ(win16::profile::IsDefaultProfile(), c.override.empty()) << c.name;
    }
    // The override and both variables belong to the whole process, so they are put back for the
    // tests that follow.
    win16::SetProfilePath("");
    put("XDG_CONFIG_HOME", oldXdg);
    put("HOME", oldHome);
}

}  // namespace
