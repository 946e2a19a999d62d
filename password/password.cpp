// The password store. One place hashes (StorePassword), one verifies
// (VerifyPassword); the typed text is never copied, so the callers' entry
// buffers are the only ones to wipe.
#include "password/password.h"

#include <cstdio>
#include <cstring>
#include <sodium.h>

namespace {

const char PASSWORD_KEY[] = "Password";

static_assert(PASSWORD_BUFFER_SIZE >= crypto_pwhash_STRBYTES, "the password buffer must hold a hash string");

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A hash that asks for more than this costs too much to verify: a value
// edited by hand must not make the unlock dialog hang or run out of memory.
// The bound leaves room for later, dearer defaults of the library.
constexpr unsigned long long MAX_MEMORY_BYTES = crypto_pwhash_MEMLIMIT_MODERATE;
constexpr unsigned long long MAX_PASSES = crypto_pwhash_OPSLIMIT_MODERATE;

bool CostIsBounded(const char* value) {
    unsigned long long memoryKib = 0;
    unsigned long long passes = 0;
    unsigned long long lanes = 0;
    if (std::sscanf(value, "$argon2id$v=%*u$m=%llu,t=%llu,p=%llu$", &memoryKib, &passes, &lanes) != 3) {
        return false;
    }
    return memoryKib <= MAX_MEMORY_BYTES / 1024 && passes <= MAX_PASSES;
}

}  // namespace

BOOL IsStoredPassword(const char* value) {
    const std::size_t prefix = std::strlen(crypto_pwhash_argon2id_STRPREFIX);
    if (value == nullptr || std::strncmp(value, crypto_pwhash_argon2id_STRPREFIX, prefix) != 0 ||
        std::strlen(value) >= crypto_pwhash_STRBYTES || !SodiumReady()) {
        return FALSE;
    }
    // -1: not a hash string the library can decode. 0 and 1 (made with other
    // limits than today's) both verify.
    if (crypto_pwhash_str_needs_rehash(value, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) == -1) {
        return FALSE;
    }
    return CostIsBounded(value) ? TRUE : FALSE;
}

BOOL StorePassword(const char* newPassword) {
    std::size_t length = newPassword != nullptr ? strnlen(newPassword, PASSWORD_MAX_LENGTH + 1) : 0;
    if (length < PASSWORD_MIN_LENGTH || length > PASSWORD_MAX_LENGTH || !SodiumReady()) {
        return FALSE;
    }
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hashed, newPassword, length, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return FALSE;
    }
    // The result of the write is not examined: the new password holds for
    // this run either way. The hash is no one else's to read (and test
    // guesses against): the profile becomes the user's alone with it.
    WriteProfileSecret(APP_NAME, PASSWORD_KEY, hashed);
    std::memcpy(saverSettings.password, hashed, sizeof hashed);
    // The box becomes usable; its check mark and the protect flag stay as they are.
    EnableWindow(saverState.protectBox, TRUE);
    saverSettings.passwordSet = 1;
    return TRUE;
}

BOOL VerifyPassword(const char* typed) {
    if (saverSettings.passwordSet == 0 || typed == nullptr || !SodiumReady()) {
        return FALSE;
    }
    return crypto_pwhash_str_verify(saverSettings.password, typed, std::strlen(typed)) == 0 ? TRUE : FALSE;
}

void WipePassword(char* buffer, int size) {
    if (buffer != nullptr && size > 0) {
        sodium_memzero(buffer, static_cast<std::size_t>(size));
    }
}
