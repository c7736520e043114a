// Whole-file helpers for text fixtures: bytes exactly as given / as stored ("" when missing).
// The scratch folder they usually go into is ScratchDir (support/pictures.h).
#pragma once

#include <string>

#include "support/pictures.h"

namespace pavo::testsupport {

void writeTextFile(const std::string& path, const std::string& bytes);
std::string readTextFile(const std::string& path);

}  // namespace pavo::testsupport
