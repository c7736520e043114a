// FlushIni, CopyINIValue, CopyINISection, MigrateINIFile.
#include "platform/ini/ini_file.h"
#include "setuputils/call_block.h"
#include "setuputils/conventions.h"
#include "setuputils/export_guard.h"
#include "setuputils/ini_migration.h"

using namespace pavo::setuputils;

namespace {

// True when every text is non-empty. An empty text can come from a quoted "" argument.
bool allGiven(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.empty())
            return false;
    return true;
}

}  // namespace

extern "C" int FlushIni(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::vector<std::string> args;
        // An empty file name given as "" is rejected before any sync is tried.
        if (!checkArgumentCount(block, 1, "<IniFileName>", "FlushIni", args) || args[0].empty())
            return 0;
        // Nothing is cached between calls; a file that exists is pushed to the disk.
        return pavo::platform::syncIniFile(args[0]) ? 1 : 0;
    });
}

extern "C" int CopyINIValue(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::vector<std::string> a;
        // All five texts must be non-empty, the default included, so an empty default given as ""
        // makes the call fail.
        if (!checkArgumentCount(block, 5,
                                "<OldIniFileName> <NewINIFileName> <SectionName> <ValueName> "
                                "<Default>",
                                "CopyINIValue", a) ||
            !allGiven(a))
            return 0;
        return copyIniValue(a[0], a[1], a[2], a[3], a[4]) ? 1 : 0;
    });
}

extern "C" int CopyINISection(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::vector<std::string> a;
        // A wrong count or any empty text gives 0; otherwise the copy helper's result decides.
        if (!checkArgumentCount(block, 3, "<OldIniFileName> <NewINIFileName> <SectionToCopy>",
                                "CopyINISection", a) ||
            !allGiven(a))
            return 0;
        return copyIniSection(a[0], a[1], a[2]) ? 1 : 0;
    });
}

extern "C" int MigrateINIFile(InstallerCallBlock* block) {
    return guardedExport([&] {
        std::vector<std::string> a;
        // A wrong count or any empty text gives 0; otherwise the migration helper's result
        // decides.
        if (!checkArgumentCount(block, 2, "<OldIniFileName> <NewINIFileName>", "MigrateINIFile",
                                a) ||
            !allGiven(a))
            return 0;
        return migrateIniFile(a[0], a[1]) ? 1 : 0;
    });
}
