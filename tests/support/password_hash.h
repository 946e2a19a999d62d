// One stored password form for the tests that need protection on: hashing is
// slow on purpose, so it is made once per test binary.
#pragma once
#include <sodium.h>

#include <string>

namespace test_support {

inline const std::string& StoredPassword() {
    static const std::string stored = [] {
        char out[crypto_pwhash_STRBYTES];
        if (sodium_init() < 0 ||
            crypto_pwhash_str(out, "secret", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
            return std::string();
        }
        return std::string(out);
    }();
    return stored;
}

}  // namespace test_support
