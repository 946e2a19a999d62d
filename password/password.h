// The password store: the password's one-way stored form (an Argon2id hash
// string, the value of the profile's Password key and of
// saverSettings.password), setting it and checking a typed text against it.
#pragma once
#include "shell/saver.h"

// The lengths of password that the store takes, in characters.
constexpr int PASSWORD_MIN_LENGTH = 4;
constexpr int PASSWORD_MAX_LENGTH = 24;

// Hashes `newPassword` (PASSWORD_MIN_LENGTH to PASSWORD_MAX_LENGTH
// characters), writes the hash to the profile at once, keeps it in
// saverSettings.password, enables the Protect box and sets passwordSet.
// FALSE, with nothing changed, for a text of another length or when the hash
// cannot be made (no memory for it).
BOOL StorePassword(const char* newPassword);
// Non-zero when a password is set and `typed` is it. Wipes nothing it was
// given; callers wipe their own buffers with WipePassword.
BOOL VerifyPassword(const char* typed);
// Whether a Password value read from the profile is a stored form this
// program can verify: an Argon2id hash string of bounded cost.
BOOL IsStoredPassword(const char* value);
// Clears `size` bytes of a buffer that held a typed password, in a way the
// compiler cannot leave out.
void WipePassword(char* buffer, int size);
