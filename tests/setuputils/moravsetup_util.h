// Runs the moravsetup stand-in engine the way an install script does, without a display.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "setuputils/call_block.h"

namespace pavo::setuptest {

struct EngineRun {
    int exitCode = -1;
    int result = -1;                             // the export's answer
    std::map<std::string, std::string> changed;  // variables the export set
    std::string out, err;
};

// moravsetup ARGS..., with DISPLAY and QT_QPA_PLATFORM removed and the given extra environment.
EngineRun runEngine(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {});

std::string enginePath();

// The same call made in this process (the export linked in), for tables of cases: variables as
// NAME=VALUE; DISPLAY and QT_QPA_PLATFORM are removed from this process's environment, and the
// box texts it prints are caught in err.
EngineRun callExport(int (*entry)(setuputils::InstallerCallBlock*), const char* parameters,
                     const std::vector<std::string>& variables = {});

}  // namespace pavo::setuptest
