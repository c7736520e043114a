// Whole-file helpers for text fixtures: bytes exactly as given / as stored ("" when missing).
// The scratch folder they usually go into is ScratchDir (support/pictures.h).
#pragma once

#include <string>
#include <vector>

#include "support/pictures.h"

namespace pavo::testsupport {

void writeTextFile(const std::string& path, const std::string& bytes);
std::string readTextFile(const std::string& path);
// The text's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace pavo::testsupport
