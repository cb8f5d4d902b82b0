// The hud command.
#include <cstdio>

int main() {
    std::fprintf(stderr, "hud: not built yet\n");
    return 2;
}
