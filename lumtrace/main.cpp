#include <cstdio>

int main() {
    std::fprintf(stderr, "lumtrace: not yet able to read RIB\n");
    return 0;
}
