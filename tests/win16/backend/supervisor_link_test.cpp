// The link between the program and its supervisor, without X: messages come
// out whole however the socket cuts the stream, a stored password with
// them, and a password too long for the link is neither sent nor taken.
#include "win16/backend/shared/supervisor_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using win16::backend::LINK_PASSWORD_MAX;
using win16::backend::LinkMessage;
using win16::backend::LinkReader;

// What a reader made of `stream` fed `chunk` bytes at a time: one entry a
// message, the password's as "P:" and its text.
std::vector<std::string> Read(const std::string& stream, std::size_t chunk) {
    LinkReader reader;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        std::size_t n = std::min(chunk, stream.size() - at);
        reader.feed(stream.data() + at, n, [&](LinkMessage message, const char* text) {
            out.push_back(text ? "P:" + std::string(text) : std::string(1, static_cast<char>(message)));
        });
    }
    return out;
}

const std::string HASH = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo";

TEST(SupervisorLink, MessagesComeOutWholeWhereverTheStreamIsCut) {
    std::string stream = "L" + std::string("P") + HASH + std::string(1, '\0') + "IAU";
    std::vector<std::string> expected = {"L", "P:" + HASH, "I", "A", "U"};
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        EXPECT_EQ(Read(stream, chunk), expected) << "cut every " << chunk << " bytes";
    }
}

TEST(SupervisorLink, APasswordTooLongForTheLinkIsDroppedAndWhatFollowsStillCounts) {
    std::string tooLong(LINK_PASSWORD_MAX + 1, 'x');
    EXPECT_EQ(Read("P" + tooLong + std::string(1, '\0') + "L", 7), std::vector<std::string>{"L"});

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_FALSE(win16::backend::SendPassword(pair[0], tooLong.c_str()));
    std::string longest(LINK_PASSWORD_MAX, 'y');
    ASSERT_TRUE(win16::backend::SendPassword(pair[0], longest.c_str()));
    char bytes[LINK_PASSWORD_MAX + 8];
    ssize_t n = recv(pair[1], bytes, sizeof bytes, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Read(std::string(bytes, static_cast<std::size_t>(n)), 1), std::vector<std::string>{"P:" + longest});
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
