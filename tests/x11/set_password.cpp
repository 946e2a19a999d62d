// Stores a password in the profile the way the program does (for the X11
// tests' protected display): vs-x11-set-password TEXT, with the profile found
// through XDG_CONFIG_HOME as the program finds it.
#include "password/password.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    win16::backend::HeadlessBackend desktop;
    win16::StartLayer(desktop);
    bool stored = StorePassword(argv[1]);
    win16::StopLayer();
    return stored ? 0 : 1;
}
