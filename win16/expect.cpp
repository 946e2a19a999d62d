// Misuse of the layer ends the program loudly.
#include "win16/expect.h"

#include <cstdio>
#include <cstdlib>

namespace win16 {

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "win16: misuse: %s\n", what);
        std::abort();
    }
}

}  // namespace win16
