// RiProcedural and the three standard subdivide routines that a Procedural request names.
#include "frontend/ri_procedurals.h"

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/ri_support.h"
#include "frontend/rib/reader.h"
#include "frontend/string_table.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace pavo::frontend;

namespace pavo::frontend {

int proceduralDataNeeded(RtProcSubdivFunc subdivide) {
    if (subdivide == RiProcDelayedReadArchive) {
        return 1;
    }
    if (subdivide == RiProcRunProgram || subdivide == RiProcDynamicLoad) {
        return 2;
    }
    return 0;
}

ProgramPipes startProgram(const char* commandText) {
    ProgramPipes pipes;
    // The program text is split at blanks into the program and its arguments; no shell runs.
    std::vector<std::string> words;
    std::string word;
    for (const char* p = commandText;; ++p) {
        if (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\n') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            if (*p == '\0') {
                break;
            }
        } else {
            word += *p;
        }
    }
    if (words.empty()) {
        return pipes;
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        return pipes;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return pipes;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return pipes;
    }
    pipes.pid = pid;
    pipes.input = toChild[1];
    pipes.output = fromChild[0];
    return pipes;
}

int finishProgram(ProgramPipes& pipes) {
    if (pipes.input >= 0) {
        close(pipes.input);
        pipes.input = -1;
    }
    if (pipes.output >= 0) {
        close(pipes.output);
        pipes.output = -1;
    }
    int status = 0;
    if (pipes.pid > 0) {
        while (waitpid(pipes.pid, &status, 0) < 0 && errno == EINTR) {
        }
        pipes.pid = -1;
    }
    return status;
}

}  // namespace pavo::frontend

namespace {

const RtString* dataStrings(RtPointer data) {
    return static_cast<const RtString*>(data);
}

// Writes all of `text`; false when the program stopped reading.
bool writeAll(int fd, const std::string& text) {
    // A program that exits early must not end us with SIGPIPE.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

}  // namespace

extern "C" {

void RiProcedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivfunc,
                  RtProcFreeFunc freefunc) {
    // The data block is ours from the call on: a refused procedural frees it at once.
    auto refuse = [&] {
        if (freefunc != nullptr && data != nullptr) {
            freefunc(data);
        }
    };
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        refuse();
        return;
    }
    if (bound == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing bound for Procedural");
        refuse();
        return;
    }
    // The standard routines read their strings from the data block.
    const int needed = proceduralDataNeeded(subdivfunc);
    if (needed > 0) {
        const RtString* strings = dataStrings(data);
        bool complete = strings != nullptr;
        for (int i = 0; complete && i < needed; ++i) {
            complete = strings[i] != nullptr;
        }
        if (!complete) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing data for Procedural");
            refuse();
            return;
        }
    }
    r->procedural(data, bound, subdivfunc, freefunc);
}

void RiProcDelayedReadArchive(RtPointer data, RtFloat /*detail*/) {
    const RtString* strings = dataStrings(data);
    if (strings == nullptr || strings[0] == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing data for Procedural");
        return;
    }
    RiReadArchive(strings[0], nullptr, RI_NULL);
}

void RiProcRunProgram(RtPointer data, RtFloat detail) {
    const RtString* strings = dataStrings(data);
    if (strings == nullptr || strings[0] == nullptr || strings[1] == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing data for Procedural");
        return;
    }
    ProgramPipes pipes = startProgram(strings[0]);
    if (pipes.pid <= 0) {
        reportError(RIE_SYSTEM, RIE_ERROR, "RiProcRunProgram could not run program \"%s\"",
                    strings[0]);
        return;
    }
    char detailText[64];
    std::snprintf(detailText, sizeof detailText, "%g ", static_cast<double>(detail));
    const std::string request = std::string(detailText) + strings[1] + "\n";
    writeAll(pipes.input, request);
    // The one request is all the program gets: closing its input now lets a program that
    // loops over requests end, instead of both sides waiting for each other.
    close(pipes.input);
    pipes.input = -1;
    // The reader owns the descriptor from here and closes it.
    const int output = pipes.output;
    pipes.output = -1;
    parseRibDescriptor(output);
    finishProgram(pipes);
}

void RiProcDynamicLoad(RtPointer /*data*/, RtFloat /*detail*/) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "RiProcDynamicLoad unimplemented");
}

void RiProcFree(RtPointer data) {
    std::free(data);
}

}  // extern "C"
