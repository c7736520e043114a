// The start-up picture built into the library, and the text drawn on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pavo::splash {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
};

// Decodes an uncompressed BMP of 1, 4, 8 (with colour table) or 24 bits per pixel; an empty
// picture for anything else or damaged data.
Picture decodeBmp(const unsigned char* data, size_t size);

// The picture embedded in the library.
Picture builtInPicture();

// "Version %d.%d", followed by ", " and the file version when there is one; at most 99
// characters of file version are used.
std::string versionLine(int major, int minor, std::string_view fileVersion);

// The version line of the running program: the major and minor numbers of its product version
// (the library's own when it has none) and its file version, from its version section.
std::string ownVersionLine();

// The two lines under the version line.
inline constexpr const char* NOTICE_LINE = "Copyright (C) 2026";
inline constexpr const char* MAKER_LINE = "The Pavonis developers";

// True when a blank-separated token of the command line is "/nosplash" or "-nosplash" in any
// letter case. cmdline is /proc/self/cmdline: arguments separated by zero bytes.
bool commandLineAsksNoSplash(std::string_view cmdline);

}  // namespace pavo::splash
