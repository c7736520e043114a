// Carrying INI settings from an earlier installation to a new one. Each operation reads both
// files, edits in memory and writes the new file once, through a temporary file and a rename;
// a missing old file or section copies nothing and still succeeds.
#pragma once

#include <string>

namespace pavo::setuputils {

// Sections migrated first, merged key by key, in this order.
extern const char* const MIGRATED_SECTIONS[62];

// Writes the old file's value of section/key (or fallback when it has none) into the new file.
bool copyIniValue(const std::string& oldPath, const std::string& newPath,
                  const std::string& section, const std::string& key, const std::string& fallback,
                  std::string* error = nullptr);
// Brings one section of the old file into the new one (whole when the new file lacks it,
// else key by key, the first of duplicate keys winning).
bool copyIniSection(const std::string& oldPath, const std::string& newPath,
                    const std::string& section, std::string* error = nullptr);
// The listed sections, then every other old section the new file lacks except "NetworkDebug"
// and "ContourAnalysis". When anything changes, the new file is first saved as newPath + ".bak".
// False (the new file as it was) when a file cannot be read or written.
bool migrateIniFile(const std::string& oldPath, const std::string& newPath,
                    std::string* error = nullptr);

}  // namespace pavo::setuputils
