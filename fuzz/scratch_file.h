// A file of the fuzz target's own, for readers that take a path: in memory-backed /dev/shm
// when there is one (writes that sync cost nothing there), else in /tmp; removed at exit.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline const char* fuzzScratchFile() {
    // A plain array, so that it outlives every exit handler.
    static char path[64] = "";
    if (path[0] == '\0') {
        std::strcpy(path, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::strcat(path, "/pavo_fuzz_XXXXXX");
        const int fd = mkstemp(path);
        if (fd >= 0) {
            close(fd);
        }
        std::atexit([] { std::remove(path); });
    }
    return path;
}
