// What the dialog scenarios share: trace lines matched by patterns in which
// '*' stands for any text (window handles differ from run to run), looked
// for in order, and the profile's text after a run.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace test_support {

// Whether `text` matches `pattern` as a whole; '*' matches any run of characters.
inline bool Matches(const std::string& pattern, const std::string& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// The index of the first trace line at or after `from` that matches `pattern`, or -1.
inline long FindMatch(const ProgramRun& run, const std::string& pattern, long from = 0) {
    const auto& lines = run.trace();
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0L)); i < lines.size(); ++i) {
        if (Matches(pattern, lines[i])) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Every pattern matches a trace line, each after the one before.
inline void ExpectInOrder(const ProgramRun& run, const std::vector<std::string>& patterns) {
    long at = 0;
    for (const std::string& pattern : patterns) {
        long found = FindMatch(run, pattern, at);
        EXPECT_GE(found, 0) << "no trace line \"" << pattern << "\""
                            << (at > 0 ? " after line \"" + run.trace()[static_cast<std::size_t>(at - 1)] + "\"" : "");
        if (found >= 0) {
            at = found + 1;
        }
    }
}

inline void ExpectNone(const ProgramRun& run, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        long found = FindMatch(run, pattern);
        EXPECT_LT(found, 0) << "unexpected trace line \"" << run.trace()[static_cast<std::size_t>(std::max(found, 0L))]
                            << "\"";
    }
}

// No trace line holds any of `secrets` (texts typed into password fields).
inline void ExpectNoSecretInTrace(const ProgramRun& run, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        for (const std::string& line : run.trace()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << "the trace shows \"" << secret << "\": " << line;
        }
    }
}

inline std::string ProfileText(const ProgramRun& run) {
    std::ifstream in(run.options.profile);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace test_support
