/*
 * Gives tests two ways to call a setup export. runEngine starts the engine binary without the
 * display variables and reads its standard output: the first "result=N" line is the export's
 * answer, and every other NAME=VALUE line is a variable it set. callExport builds the call block
 * in this process with an EngineTable, presets the given variables and captures standard error. It
 * reports only the variables that differ after the call.
 */
#include "setuputils/moravsetup_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "setuputils/engine_table.h"
#include "support/xvfb.h"

namespace pavo::setuptest {

std::string enginePath() {
    return std::string(PAVO_BINARY_DIR) + "/setuputils/moravsetup";
}

EngineRun runEngine(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment) {
    std::vector<std::string> argv{enginePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Bare names in this list are removed from the child's environment, and NAME=VALUE entries are
    // set in it.
    std::vector<std::string> env{"DISPLAY", "QT_QPA_PLATFORM", "PAVO_SETUP_ANSWER"};
    env.insert(env.end(), environment.begin(), environment.end());
    testsupport::ProgramRun program = testsupport::runProgram(argv, env, 30.0);
    EngineRun run;
    run.exitCode = program.status;
    run.out = program.out;
    run.err = program.err;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // run.result starts at -1, so only the first "result=" line counts, and any later one is
        // recorded as a changed variable.
        if (line.compare(0, eq, "result") == 0 && run.result < 0)
            run.result = std::atoi(line.c_str() + eq + 1);
        else
            run.changed[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

EngineRun callExport(int (*entry)(setuputils::InstallerCallBlock*), const char* parameters,
                     const std::vector<std::string>& variables) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    setuputils::EngineTable table(16, 32, 1024, parameters);
    for (const std::string& v : variables) {
        size_t eq = v.find('=');
        table.add(v.substr(0, eq), v.substr(eq + 1));
    }
    // This snapshots the preset values, so changed() later lists only what the export itself set.
    table.remember();
    EngineRun run;
    run.exitCode = 0;
    testing::internal::CaptureStderr();
    run.result = entry(&table.block());
    run.err = testing::internal::GetCapturedStderr();
    for (const auto& [name, value] : table.changed()) run.changed[name] = value;
    return run;
}

}  // namespace pavo::setuptest
