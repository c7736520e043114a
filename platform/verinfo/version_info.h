// Version strings of an executable. Linux programs carry no version resources, so ours carry an
// ELF section ".pavonis_version" holding "FileVersion=...\0ProductVersion=...\0SpecialBuild=...\0",
// put there by PAVO_VERSION_SECTION. A file without it has no version strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pavo::platform {

// Name of the section that holds the version strings.
inline constexpr const char* VERSION_SECTION_NAME = ".pavonis_version";

// The value of one entry ("FileVersion", "ProductVersion", "SpecialBuild", letter case
// significant) of the version section of an ELF file; nothing when the file cannot be read, is
// not ELF, or lacks the section or the entry.
std::optional<std::string> readVersionEntry(const std::string& path, std::string_view entry);

// The same for the running program.
std::optional<std::string> ownVersionEntry(std::string_view entry);

}  // namespace pavo::platform

// Gives the program being built its version strings (three string literals). Use once per
// program, at namespace scope.
#define PAVO_VERSION_SECTION(fileVersion, productVersion, specialBuild)                      \
    [[gnu::used, gnu::section(".pavonis_version")]] static const char pavoVersionSection[] = \
        "FileVersion=" fileVersion                                                           \
        "\0"                                                                                 \
        "ProductVersion=" productVersion                                                     \
        "\0"                                                                                 \
        "SpecialBuild=" specialBuild
