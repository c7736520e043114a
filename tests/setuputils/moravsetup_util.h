// Runs the moravsetup stand-in engine the way an install script does, without a display.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pavo::setuptest {

struct EngineRun {
    int exitCode = -1;
    int result = -1;                            // the export's answer
    std::map<std::string, std::string> changed;  // variables the export set
    std::string out, err;
};

// moravsetup ARGS..., with DISPLAY and QT_QPA_PLATFORM removed and the given extra environment.
EngineRun runEngine(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {});

std::string enginePath();

}  // namespace pavo::setuptest
