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
#include <vector>

#include "platform/verinfo/version_info.h"
#include "setuputils/call_block.h"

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
    for (const char* name : EXPORT_NAMES)
        std::fprintf(stderr, " %s", name);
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
    for (const char* name : EXPORT_NAMES)
        known = known || std::strcmp(name, exportName) == 0;
    if (!known) {
        std::fprintf(stderr, "moravsetup: unknown export \"%s\"\n", exportName);
        return usage();
    }
    const char* parameters = at < argc ? argv[at++] : nullptr;

    std::vector<char> names(size_t(CAPACITY) * NAME_SLOT, '\0');
    std::vector<char> values(size_t(CAPACITY) * VALUE_SLOT, '\0');
    InstallerCallBlock block{};
    block.capacity = CAPACITY;
    block.nameSlotSize = NAME_SLOT;
    block.valueSlotSize = VALUE_SLOT;
    block.names = names.data();
    block.values = values.data();
    block.parameters = parameters;
    for (; at < argc; ++at) {
        const char* eq = std::strchr(argv[at], '=');
        size_t nameLength = eq ? size_t(eq - argv[at]) : 0;
        if (nameLength == 0 || nameLength + 3 > NAME_SLOT || std::strlen(eq + 1) >= VALUE_SLOT ||
            block.count >= CAPACITY) {
            std::fprintf(stderr, "moravsetup: unusable variable \"%s\"\n", argv[at]);
            return 2;
        }
        char* slot = block.names + size_t(block.count) * NAME_SLOT;
        std::snprintf(slot, NAME_SLOT, "%%%.*s%%", int(nameLength), argv[at]);
        std::strcpy(block.values + size_t(block.count) * VALUE_SLOT, eq + 1);
        ++block.count;
    }
    const std::vector<char> valuesBefore = values;
    const int countBefore = block.count;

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
    int result = entry(&block);
    std::printf("result=%d\n", result);
    for (int i = 0; i < block.count && i < CAPACITY; ++i) {
        const char* value = block.values + size_t(i) * VALUE_SLOT;
        if (i < countBefore && std::strcmp(value, &valuesBefore[size_t(i) * VALUE_SLOT]) == 0)
            continue;
        std::string name(block.names + size_t(i) * NAME_SLOT,
                         strnlen(block.names + size_t(i) * NAME_SLOT, NAME_SLOT));
        if (name.size() >= 2 && name.front() == '%' && name.back() == '%')
            name = name.substr(1, name.size() - 2);
        std::printf("%s=%s\n", name.c_str(), value);
    }
    std::fflush(stdout);
    // The library stays loaded until the process ends, as it would in the engine.
    return 0;
}
