// The password store: the password's one-way stored form, setting it and
// checking a typed text against it.
#pragma once
#include "shell/saver.h"

// Hashes `newPassword` (4 to 24 characters), writes it to the profile at
// once, keeps the hash in memory, enables the Protect box and sets passwordSet.
void StorePassword(const char* newPassword);
// Non-zero when `typed` is the stored password. Wipes nothing it was given;
// callers wipe their own buffers.
BOOL VerifyPassword(const char* typed);
// Whether a Password value read from the profile is a stored form this program can verify.
BOOL IsStoredPassword(const char* value);
