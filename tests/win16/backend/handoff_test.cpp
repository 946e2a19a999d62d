// The single-instance socket without X: the running instance takes a second
// start's message past idle, garbage and surplus connections without ever
// blocking, and acknowledges only what it took; a second start gives up on an
// instance that does not answer, and posts only to a socket of a private
// folder of its user.
#include "win16/backend/shared/handoff.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using win16::backend::HandOffChannel;
using win16::backend::HandOffMessage;

constexpr HandOffMessage OPEN_SETTINGS{0x0111, 10, 0};

// The record a second start sends for OPEN_SETTINGS.
std::string Record() {
    unsigned char r[16] = {'V', 'S', 'H', 'O', 1, 0, 0x11, 0x01, 10, 0, 0, 0, 0, 0, 0, 0};
    return std::string(reinterpret_cast<char*>(r), sizeof r);
}

class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vs-handoff-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::string why;
        ASSERT_TRUE(running.listen(folder, "velvet-shadow-_9", why)) << why;
        path = running.socketPath();
    }
    void TearDown() override {
        for (int fd : clients) {
            close(fd);
        }
        std::filesystem::remove_all(folder);
    }

    // A client of the running instance's socket that has sent `bytes`.
    int Connect(const std::string& bytes = "") {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        clients.push_back(fd);
        return fd;
    }

    // What one wake-up of the event loop takes: every message receive() gives.
    std::vector<HandOffMessage> Serve() {
        std::vector<HandOffMessage> got;
        HandOffMessage m{};
        while (running.receive(m)) {
            got.push_back(m);
        }
        return got;
    }

    // The running instance's event loop on a thread of its own: waits and
    // takes until a message comes, puts it in `got`, then does `then`.
    std::thread ServeUntilOne(std::vector<HandOffMessage>& got, std::function<void()> then = {}) {
        return std::thread([this, &got, then] {
            while (got.empty()) {
                pollfd fds[HandOffChannel::MAX_PENDING + 1];
                poll(fds, running.pollEntries(fds), 1000);
                got = Serve();
            }
            if (then) {
                then();
            }
        });
    }

    // What the running instance's client `fd` has been answered: the ACK
    // byte, "" for a closed connection, "?" for nothing yet.
    static std::string Answer(int fd) {
        char c;
        ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        return n == 1 ? std::string(1, c) : n == 0 ? "" : "?";
    }

    std::string folder;
    std::string path;
    HandOffChannel running;
    std::vector<int> clients;
};

TEST_F(HandOffTest, IdleGarbageAndSurplusConnectionsNeverHoldUpAValidMessage) {
    // Ahead of the valid client: more idle connections than the set holds
    // (the oldest make room), then ones that send nothing, part of a record,
    // a wrong record, one byte too many.
    std::vector<int> idle;
    for (std::size_t i = 0; i < HandOffChannel::MAX_PENDING + 2; ++i) {
        idle.push_back(Connect());
    }
    struct Junk {
        std::string bytes;
        const char* answer;  // "?": still pending, "": closed unanswered
    };
    const Junk junk[] = {{"", "?"}, {"VSHO", "?"}, {std::string(16, '\0'), ""}, {Record() + "x", ""}};
    std::vector<int> bad;
    for (const Junk& j : junk) {
        bad.push_back(Connect(j.bytes));
    }
    int valid = Connect(Record());
    std::vector<HandOffMessage> got = Serve();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, OPEN_SETTINGS.message);
    EXPECT_EQ(got[0].wParam, OPEN_SETTINGS.wParam);
    EXPECT_EQ(got[0].lParam, OPEN_SETTINGS.lParam);
    EXPECT_EQ(Answer(valid), "\x06");
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(Answer(bad[i]), junk[i].answer) << "junk " << i;
    }
    EXPECT_EQ(Answer(idle.front()), "") << "the oldest idle connection stayed";
}

TEST_F(HandOffTest, IdleConnectionIsDroppedAfterItsTimeLimit) {
    EXPECT_EQ(running.msUntilExpiry(), -1);
    int idle = Connect();
    EXPECT_TRUE(Serve().empty());
    int left = running.msUntilExpiry();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, HandOffChannel::IDLE_TIMEOUT_MS);
    EXPECT_EQ(Answer(idle), "?");
    // Waiting as the event loop does: on the entries, up to the time limit.
    pollfd fds[HandOffChannel::MAX_PENDING + 1];
    std::size_t n = running.pollEntries(fds);
    EXPECT_EQ(n, 2u);
    poll(fds, n, left + 20);
    EXPECT_TRUE(Serve().empty());
    EXPECT_EQ(Answer(idle), "");
    EXPECT_EQ(running.msUntilExpiry(), -1);
}

TEST_F(HandOffTest, AMessageWhoseSenderHasGoneIsNotTaken) {
    close(Connect(Record()));
    clients.pop_back();
    EXPECT_TRUE(Serve().empty());
}

TEST_F(HandOffTest, PostIsAcknowledgedByTheRunningInstance) {
    HandOffChannel second;
    std::string why;
    ASSERT_TRUE(second.target(path, why)) << why;
    std::vector<HandOffMessage> got;
    std::thread loop = ServeUntilOne(got);
    bool answered = second.post(OPEN_SETTINGS);
    loop.join();
    EXPECT_TRUE(answered);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, OPEN_SETTINGS.wParam);
}

TEST_F(HandOffTest, ACommandWaitsForTheRunningInstancesAnswer) {
    // (the answer the running instance gives, what the command hears)
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {500, 99}};
    for (const auto& [answered, heard] : cases) {
        // A lambda may not capture a structured binding before C++20.
        const int given = answered;
        SCOPED_TRACE(given);
        HandOffChannel second;
        std::string why;
        ASSERT_TRUE(second.target(path, why)) << why;
        std::vector<HandOffMessage> got;
        // Carried out, then answered.
        std::thread loop = ServeUntilOne(got, [&] { running.answer(got[0].replyTo, given); });
        int answer = second.command({0x0111, 12, 0});
        loop.join();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].wParam, 12);
        EXPECT_NE(got[0].replyTo, 0u);
        EXPECT_EQ(answer, heard);
    }
    // Unanswered, a command gives up; a command id beyond the known ones is not taken.
    HandOffChannel second;
    std::string why;
    ASSERT_TRUE(second.target(path, why)) << why;
    EXPECT_EQ(second.command({0x0111, 13, 0}), -1);
    // Read once it gave up, the command is never carried out: its sender has
    // told its user that nobody answered.
    EXPECT_TRUE(Serve().empty());
    int unknown = Connect(Record().replace(8, 1, 1, '\x2a'));
    EXPECT_TRUE(Serve().empty());
    EXPECT_EQ(Answer(unknown), "");
}

TEST_F(HandOffTest, ACommandIsTakenOnlyOnceItsSenderSaysItStillWaits) {
    // The record of --activate; the running instance answers it READY (0x11)
    // and takes it at the sender's GO (0x12), never before.
    std::string activate = Record().replace(8, 1, 1, '\x0b');
    int waiting = Connect(activate);
    EXPECT_TRUE(Serve().empty());
    EXPECT_EQ(Answer(waiting), "\x11");
    EXPECT_TRUE(Serve().empty());
    ASSERT_EQ(write(waiting, "\x12", 1), 1);
    std::vector<HandOffMessage> got = Serve();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, 11);
    running.answer(got[0].replyTo, 0);
    EXPECT_EQ(Answer(waiting), "\x06");

    // Senders that gave up: one before it was read (it closed while the
    // running instance was stopped), one after READY, one that says
    // something else than GO. None is taken.
    close(Connect(activate));
    clients.pop_back();
    int late = Connect(activate);
    int wrong = Connect(activate);
    EXPECT_TRUE(Serve().empty());
    EXPECT_EQ(Answer(late), "\x11");
    EXPECT_EQ(Answer(wrong), "\x11");
    shutdown(late, SHUT_WR);
    ASSERT_EQ(write(wrong, "\x06", 1), 1);
    EXPECT_TRUE(Serve().empty());
    EXPECT_EQ(Answer(wrong), "");
}

TEST_F(HandOffTest, ACommandHearsAnInstanceOfAnEarlierVersionThatAnswersWithoutAsking) {
    // An instance started before an upgrade carries the command out at once
    // and answers it (here: refused, code 2) without READY.
    std::string oldPath = folder + "/old.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, oldPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    clients.push_back(listener);
    std::thread old([listener] {
        int fd = accept(listener, nullptr, nullptr);
        char record[16];
        if (fd >= 0 && recv(fd, record, sizeof record, MSG_WAITALL) == static_cast<ssize_t>(sizeof record)) {
            EXPECT_EQ(send(fd, "\x22", 1, 0), 1);
        }
        if (fd >= 0) {
            close(fd);
        }
    });
    HandOffChannel second;
    std::string why;
    ASSERT_TRUE(second.target(oldPath, why)) << why;
    EXPECT_EQ(second.command({0x0111, 14, 0}), 2);
    old.join();
}

TEST_F(HandOffTest, PostGivesUpOnAnInstanceThatDoesNotAnswer) {
    // The running instance is stopped: its socket takes connections into its
    // queue, and nobody reads them. A post ends unanswered both while the
    // queue has room and once it is full.
    HandOffChannel second;
    std::string why;
    ASSERT_TRUE(second.target(path, why)) << why;
    EXPECT_FALSE(second.post(OPEN_SETTINGS)) << "with room in the queue";
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        clients.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
    }
    EXPECT_FALSE(second.post(OPEN_SETTINGS)) << "with the queue full";
    // Once it runs again it does not take what nobody waits for any more.
    EXPECT_TRUE(Serve().empty());
}

TEST_F(HandOffTest, TargetMustBeASocketOfThisUserInAFolderOthersCannotWrite) {
    HandOffChannel second;
    std::string why;
    EXPECT_TRUE(second.target(path, why)) << why;
    struct Case {
        const char* what;
        std::string path;
        mode_t folderMode;
    };
    std::string plain = folder + "/plain";
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    const Case cases[] = {
        {"relative", "velvet-shadow-_9.sock", 0700},
        {"empty", "", 0700},
        {"missing", folder + "/missing.sock", 0700},
        {"not a socket", plain, 0700},
        {"folder writable by the group", path, 0770},
        {"folder writable by all", path, 0777},
    };
    for (const Case& c : cases) {
        chmod(folder.c_str(), c.folderMode);
        std::string reason;
        EXPECT_FALSE(second.target(c.path, reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
    chmod(folder.c_str(), 0700);
}

// Without XDG_RUNTIME_DIR, in a shared /tmp where the folder's own name is
// taken by something that is not this user's private folder: a private
// folder of an unforeseeable name instead, and the same one at every start.
TEST_F(HandOffTest, APrivateFolderInTmpThatNoOneElseCanTakeFirst) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string runtime = saved != nullptr ? saved : "";
    unsetenv("XDG_RUNTIME_DIR");
    std::string tmp = folder + "/tmp";
    mkdir(tmp.c_str(), 01777);
    chmod(tmp.c_str(), 01777);
    std::string own = tmp + "/velvet-shadow-" + std::to_string(getuid());
    struct Case {
        const char* what;
        std::function<void()> make;  // what stands at the folder's name first
        bool taken;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a folder of another user's", [&] { mkdir(own.c_str(), 0700); chown(own.c_str(), 65534, 65534); }, true},
        {"a folder open to others", [&] { mkdir(own.c_str(), 0777); chmod(own.c_str(), 0777); }, true},
        {"a file", [&] { close(open(own.c_str(), O_CREAT | O_WRONLY, 0600)); }, true},
        {"a link to a private folder", [&] { symlink(folder.c_str(), own.c_str()); }, true},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "a folder of another user's" && getuid() != 0) {
            continue;  // only root can give a folder away
        }
        std::filesystem::remove_all(tmp);
        mkdir(tmp.c_str(), 01777);
        chmod(tmp.c_str(), 01777);
        c.make();
        std::string why;
        std::string chosen = HandOffChannel::privateFolder(why, tmp);
        ASSERT_FALSE(chosen.empty()) << c.what << ": " << why;
        struct stat st {};
        ASSERT_EQ(lstat(chosen.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, getuid()) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        if (c.taken) {
            EXPECT_EQ(chosen.rfind(own + "-", 0), 0u) << c.what << ": " << chosen;
            EXPECT_GT(chosen.size(), own.size() + 4) << c.what << ": " << chosen;
        } else {
            EXPECT_EQ(chosen, own) << c.what;
        }
        EXPECT_EQ(HandOffChannel::privateFolder(why, tmp), chosen) << c.what << ": the next start";
    }
    // A folder of the fallback's form that others may enter is passed over.
    std::filesystem::remove_all(tmp);
    mkdir(tmp.c_str(), 01777);
    close(open(own.c_str(), O_CREAT | O_WRONLY, 0600));
    std::string planted = own + "-AAAAAA";
    mkdir(planted.c_str(), 0777);
    chmod(planted.c_str(), 0777);
    std::string why;
    std::string chosen = HandOffChannel::privateFolder(why, tmp);
    EXPECT_NE(chosen, planted);
    EXPECT_EQ(chosen.rfind(own + "-", 0), 0u) << chosen;
    if (!runtime.empty()) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

}  // namespace
