// GetFileVersion, GetProductVersion, GetSpecialBuildDescription.
#include "platform/verinfo/version_info.h"
#include "setuputils/call_block.h"
#include "setuputils/conventions.h"
#include "setuputils/export_guard.h"

using namespace pavo::setuputils;

namespace {

// Always 0, as the engine expects; the variable is set only when the value is there.
int queryVersion(InstallerCallBlock* block, const char* exportName, const char* entry) {
    return guardedExport([&] {
        std::vector<std::string> a;
        // Expects two arguments, the executable path and the name of the variable to receive the
        // value; otherwise nothing is read.
        if (!checkArgumentCount(block, 2, "<Morav EXE path> <result variable>", exportName, a))
            return 0;
        std::optional<std::string> v = pavo::platform::readVersionEntry(a[0], entry);
        // An absent or empty entry leaves the result variable as it was.
        if (v && !v->empty())
            setVariable(block, a[1], *v, exportName);
        return 0;
    });
}

}  // namespace

// The three exports differ only in the version entry they read and the export name they pass for
// messages.
extern "C" int GetFileVersion(InstallerCallBlock* block) {
    return queryVersion(block, "GetFileVersion", "FileVersion");
}

extern "C" int GetProductVersion(InstallerCallBlock* block) {
    return queryVersion(block, "GetProductVersion", "ProductVersion");
}

extern "C" int GetSpecialBuildDescription(InstallerCallBlock* block) {
    return queryVersion(block, "GetSpecialBuildDescription", "SpecialBuild");
}
