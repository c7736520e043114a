// moravsetup: a stand-in for the installer engine. It fills a call block, loads
// libMorav1_1SetupUtils.so, calls one export by name and prints the result and every installer
// variable that changed.
//
//   moravsetup [--yes] EXPORT ["parameter string"] [NAME=VALUE ...]
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/verinfo/version_info.h"
#include "setuputils/call_block.h"
#include "setuputils/engine_table.h"

PAVO_VERSION_SECTION(PAVO_VERSION_TEXT, PAVO_VERSION_TEXT, "");

using namespace pavo::setuputils;

namespace {

// The table this engine offers: slots enough for a script, names up to 29 characters.
constexpr int CAPACITY = 64;
constexpr int NAME_SLOT = 32;
constexpr int VALUE_SLOT = 1024;

int usage() {
    std::fprintf(stderr,
                 "usage: moravsetup [--yes] EXPORT [\"parameter string\"] [NAME=VALUE ...]\n"
                 "exports:");
    for (const char* name : EXPORT_NAMES) std::fprintf(stderr, " %s", name);
    std::fprintf(stderr, "\n");
    return 2;
}

std::string besideExecutable(const char* file) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return file;
    std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + file;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    if (at < argc && std::strcmp(argv[at], "--yes") == 0) {
        ::setenv(ANSWER_SETTING, "yes", 1);
        ++at;
    }
    if (at >= argc)
        return usage();
    const char* exportName = argv[at++];
    bool known = false;
    for (const char* name : EXPORT_NAMES) known = known || std::strcmp(name, exportName) == 0;
    if (!known) {
        std::fprintf(stderr, "moravsetup: unknown export \"%s\"\n", exportName);
        return usage();
    }
    const char* parameters = at < argc ? argv[at++] : nullptr;

    EngineTable table(CAPACITY, NAME_SLOT, VALUE_SLOT, parameters);
    for (; at < argc; ++at) {
        const char* eq = std::strchr(argv[at], '=');
        if (!eq || !table.add(std::string_view(argv[at], size_t(eq - argv[at])), eq + 1)) {
            std::fprintf(stderr, "moravsetup: unusable variable \"%s\"\n", argv[at]);
            return 2;
        }
    }
    table.remember();

    std::string library = besideExecutable("libMorav1_1SetupUtils.so");
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        handle = ::dlopen("libMorav1_1SetupUtils.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "moravsetup: %s\n", ::dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<InstallerExport>(::dlsym(handle, exportName));
    if (!entry) {
        std::fprintf(stderr, "moravsetup: %s\n", ::dlerror());
        ::dlclose(handle);
        return 2;
    }
    int result = entry(&table.block());
    std::printf("result=%d\n", result);
    for (const auto& [name, value] : table.changed())
        std::printf("%s=%s\n", name.c_str(), value.c_str());
    std::fflush(stdout);
    // The library stays loaded until the process ends, as it would in the engine.
    return 0;
}
