#pragma once

#include <string>

namespace pavo::frontend {

// The folder of the running program (from /proc/self/exe), without a trailing slash; empty
// when it cannot be told. Installed trees find their shaders and modules relative to it.
std::string programDir();

}  // namespace pavo::frontend
