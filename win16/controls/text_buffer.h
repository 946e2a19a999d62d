// The bytes of an edit field's text in one block of its own, so that no copy
// of a password stays behind in freed memory: the block is wiped before it
// is given back (when it grows and when the field goes), and the tail is
// wiped whenever the text gets shorter.
#pragma once
#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace win16::controls {

class TextBuffer {
public:
    TextBuffer() { reserve(1); }
    ~TextBuffer() { release(); }
    int size() const { return size_; }
    const char* data() const { return bytes_.get(); }

    // Replaces `count` bytes at `pos` by `n` bytes of `text`.
    void replace(int pos, int count, const char* text, int n) {
        int newSize = size_ - count + n;
        reserve(newSize);
        char* b = bytes_.get();
        std::memmove(b + pos + n, b + pos + count, static_cast<std::size_t>(size_ - pos - count));
        std::memcpy(b + pos, text, static_cast<std::size_t>(n));
        if (newSize < size_) {
            explicit_bzero(b + newSize, static_cast<std::size_t>(size_ - newSize));
        }
        size_ = newSize;
    }

private:
    void reserve(int n) {
        if (n <= capacity_) {
            return;
        }
        int capacity = std::max({n, 2 * capacity_, 32});
        auto bytes = std::make_unique<char[]>(static_cast<std::size_t>(capacity));
        if (size_ > 0) {
            std::memcpy(bytes.get(), bytes_.get(), static_cast<std::size_t>(size_));
        }
        release();
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    void release() {
        if (bytes_) {
            explicit_bzero(bytes_.get(), static_cast<std::size_t>(capacity_));
        }
        bytes_.reset();
        capacity_ = 0;
    }

    std::unique_ptr<char[]> bytes_;
    int size_ = 0;
    int capacity_ = 0;
};

}  // namespace win16::controls
