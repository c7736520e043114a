/*
 * Reads /proc/self/exe into a buffer one byte short, leaving room for the terminator, and cuts it
 * at the last slash.
 */
#include "frontend/program_dir.h"

#include <unistd.h>

#include <cstring>

namespace pavo::frontend {

std::string programDir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "";
    }
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path)) : std::string();
}

}  // namespace pavo::frontend
