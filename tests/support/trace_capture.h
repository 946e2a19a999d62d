// The layer's trace of a part of a test, kept in memory.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win16/host.h"

namespace test_support {

// Writes the trace into memory from its making until take(), which ends the
// trace and returns what was written.
class TraceCapture {
public:
    explicit TraceCapture(win16::TraceOptions options = {}) {
        out_ = ::open_memstream(&text_, &length_);
        options.out = out_;
        win16::SetTrace(options);
    }
    ~TraceCapture() { take(); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::string take() {
        if (out_ == nullptr) {
            return {};
        }
        win16::SetTrace({});
        std::fclose(out_);
        out_ = nullptr;
        std::string trace(text_, length_);
        std::free(text_);
        text_ = nullptr;
        return trace;
    }

private:
    std::FILE* out_ = nullptr;
    char* text_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace test_support
