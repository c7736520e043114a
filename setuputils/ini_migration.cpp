/*
 * Copies INI settings from an older file into a newer one. Each public operation loads both files
 * into IniFile objects, edits only the new one in memory, and writes it back only when the edit
 * changed something, so an unchanged file is never rewritten. migrateIniFile runs two passes:
 * first the fixed list of sections, then the old file's remaining sections. Before saving, it
 * keeps a backup of the new file's prior text.
 */
#include "setuputils/ini_migration.h"

#include <sys/stat.h>

#include <unordered_set>

#include "platform/ini/ini_file.h"

namespace pavo::setuputils {

using platform::IniFile;

// Every section named here is passed to copySection even when the new file already has it, so it
// gets merged; other sections are copied only when the new file lacks them.
const char* const MIGRATED_SECTIONS[62] = {
    "Colors",
    "Main Window",
    "RecentFiles",
    "Auto Save",
    "Files",
    "Stuff",
    "Command Aliases",
    "Shortcuts",
    "Render",
    "Render Meshing",
    "Surface Analysis Meshing",
    "Zebra",
    "EMap",
    "CurvatureAnalysis",
    "OpenGL",
    "Light 1",
    "Light 2",
    "Light 3",
    "Light 4",
    "Light 5",
    "Light 6",
    "Light 7",
    "Lighting Model Simple",
    "Lighting Model Stadium",
    "Lighting Model LeftShoulder",
    "InterpCrv",
    "BlendSrf",
    "Smooth",
    "Osnap",
    "Select",
    "Control Polygons",
    "Curvature Graph",
    "Nudge",
    "Undo",
    "Drawing Aids",
    "Annotation",
    "MultipleDifference",
    "Viewports",
    "Grid Defaults",
    "Zoom",
    "Pan",
    "Rotate",
    "Interruption",
    "LayerDialog",
    "Status Bar",
    "MiddleMouseButton",
    "MRU Commands",
    "Command Prompt",
    "Commands",
    "Digitizer",
    "Faro",
    "ACADWrite",
    "RAW",
    "POV",
    "Adobe Illustrator",
    "WMF",
    "STL",
    "VRML",
    "OBJ",
    "ACIS Export",
    "PARASOLID Export",
    "IGES",
};

namespace {

bool loadBoth(const std::string& oldPath, const std::string& newPath, IniFile& oldFile,
              IniFile& newFile, std::string* error) {
    // Short-circuits: when the old file fails to load, the new one is not loaded at all.
    return oldFile.load(oldPath, error) && newFile.load(newPath, error);
}

bool saveIfChanged(const IniFile& f, const std::string& path, std::string* error) {
    // A file with no in-memory changes counts as saved without touching the disk.
    return !f.modified() || f.save(path, error);
}

}  // namespace

bool copyIniValue(const std::string& oldPath, const std::string& newPath,
                  const std::string& section, const std::string& key, const std::string& fallback,
                  std::string* error) {
    IniFile oldFile, newFile;
    if (!loadBoth(oldPath, newPath, oldFile, newFile, error))
        return false;
    return newFile.setValue(section, key, oldFile.value(section, key, fallback), error) &&
           saveIfChanged(newFile, newPath, error);
}

bool copyIniSection(const std::string& oldPath, const std::string& newPath,
                    const std::string& section, std::string* error) {
    IniFile oldFile, newFile;
    if (!loadBoth(oldPath, newPath, oldFile, newFile, error))
        return false;
    newFile.copySection(oldFile, section);
    return saveIfChanged(newFile, newPath, error);
}

bool migrateIniFile(const std::string& oldPath, const std::string& newPath, std::string* error) {
    IniFile oldFile, newFile;
    if (!loadBoth(oldPath, newPath, oldFile, newFile, error))
        return false;
    // Captured before any copying, since the backup must hold the new file as it was on disk.
    const std::string original = newFile.text();

    for (const char* section : MIGRATED_SECTIONS) newFile.copySection(oldFile, section);
    // The new file's sections as they are after the listed ones came in.
    std::unordered_set<std::string> present;
    // Computed once, after the first pass, so a listed section the old file has is already present
    // here and the second pass skips it rather than merging it again.
    for (const std::string& name : oldFile.sectionNames())
        if (newFile.hasSection(name))
            present.insert(name);
    for (const std::string& name : oldFile.sectionNames()) {
        if (present.count(name) || platform::iniNamesEqual(name, "NetworkDebug") ||
            platform::iniNamesEqual(name, "ContourAnalysis"))
            continue;
        newFile.copySection(oldFile, name);
    }
    // Nothing copied means no backup and no write.
    if (!newFile.modified())
        return true;

    struct stat st;
    // A backup is made only when newPath already exists, and it gets the file's permission bits
    // including setuid, setgid and sticky; if the backup cannot be written, the new file is left
    // unsaved.
    if (::stat(newPath.c_str(), &st) == 0) {
        std::string backup = newPath + ".bak";
        if (!platform::replaceFileContents(backup, original, error))
            return false;
        ::chmod(backup.c_str(), st.st_mode & 07777);
    }
    return newFile.save(newPath, error);
}

}  // namespace pavo::setuputils
