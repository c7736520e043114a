// The working parts of the smaller exports, where the tests can reach them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "setuputils/call_block.h"

namespace pavo::setuputils {

// Longest pause accepted, in seconds.
constexpr int MAX_PAUSE_SECONDS = 3600;

// A pause length: blanks around an optional sign and decimal digits, 1..MAX_PAUSE_SECONDS;
// nothing for anything else.
std::optional<int> parsePauseSeconds(std::string_view text);

// PauseForSeconds with its waiting handed in (the export sleeps; a test records the length):
// 1 once wait has returned, 0 and the invalid-number box for a bad argument, without waiting.
int pauseForSeconds(InstallerCallBlock* block,
                    const std::function<void(std::chrono::seconds)>& wait);

// The question of IsMaindirOK: three lines, the first "<<FOLDER>>" replaced by the folder.
std::string folderQuestion(std::string_view folder, std::string_view line1, std::string_view line2,
                           std::string_view line3);

// Entries of a line-separated path list picked by ascending letters (A the first entry, any
// letter case), joined with "/".
std::string selectPaths(std::string_view pathList, std::string_view letters);

// Class that the CAD application's main window registers.
inline constexpr const char* MORAV_WINDOW_CLASS = "Morav Parent 4194304 Class";

// True when the X display named by DISPLAY has a top-level window whose WM_CLASS class is
// className (managed windows through _NET_CLIENT_LIST or WM_STATE, unmanaged ones as children
// of the root); false without a display.
bool topLevelWindowOfClassExists(const char* className);

}  // namespace pavo::setuputils
