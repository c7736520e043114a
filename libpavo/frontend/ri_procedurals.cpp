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
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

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

// Hands the request to the program and collects all it writes until it closes its output.
// Both directions are served together, so a program that writes before it reads (or never
// reads) cannot leave the two sides waiting on each other. The input is closed once the
// request is written, or as soon as the program stops reading.
std::string exchangeWithProgram(ProgramPipes& pipes, const std::string& request) {
    // A program that exits early must not end us with SIGPIPE.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    fcntl(pipes.input, F_SETFL, fcntl(pipes.input, F_GETFL) | O_NONBLOCK);
    std::string output;
    size_t written = 0;
    auto closeInput = [&] {
        close(pipes.input);
        pipes.input = -1;
    };
    if (request.empty()) {
        closeInput();
    }
    while (pipes.output >= 0) {
        pollfd fds[2] = {{pipes.output, POLLIN, 0}, {pipes.input, POLLOUT, 0}};
        const nfds_t count = pipes.input >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (count == 2 && fds[1].revents != 0) {
            const ssize_t n =
                write(pipes.input, request.data() + written, request.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= request.size()) {
                closeInput();
            }
        }
        if (fds[0].revents != 0) {
            char buffer[1 << 16];
            const ssize_t n = read(pipes.output, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(pipes.output);
                pipes.output = -1;
            }
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return output;
}

// Output that starts like a gzip stream is inflated, as the reader does for files.
bool inflateGzip(const std::string& packed, std::string& out) {
    z_stream zs = {};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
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
    // The one request is all the program gets: its input ends after it, so that a program
    // that loops over requests ends too.
    const std::string output =
        exchangeWithProgram(pipes, std::string(detailText) + strings[1] + "\n");
    const int status = finishProgram(pipes);
    if (output.size() >= 2 && static_cast<unsigned char>(output[0]) == 0x1f &&
        static_cast<unsigned char>(output[1]) == 0x8b) {
        std::string plain;
        if (!inflateGzip(output, plain)) {
            reportError(RIE_SYSTEM, RIE_ERROR,
                        "RiProcRunProgram: output of program \"%s\" is a damaged gzip stream",
                        strings[0]);
        }
        parseRibBytes(plain, "");
    } else if (!output.empty()) {
        parseRibBytes(output, "");
    }
    if (WIFSIGNALED(status)) {
        reportError(RIE_SYSTEM, RIE_ERROR,
                    "RiProcRunProgram: program \"%s\" was ended by signal %d", strings[0],
                    WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        reportError(RIE_SYSTEM, RIE_ERROR, "RiProcRunProgram: program \"%s\" exited with status %d",
                    strings[0], WEXITSTATUS(status));
    } else if (output.empty()) {
        reportError(RIE_SYSTEM, RIE_WARNING, "RiProcRunProgram: program \"%s\" wrote nothing",
                    strings[0]);
    }
}

void RiProcDynamicLoad(RtPointer /*data*/, RtFloat /*detail*/) {
    reportError(RIE_UNIMPLEMENT, RIE_ERROR, "RiProcDynamicLoad unimplemented");
}

void RiProcFree(RtPointer data) {
    std::free(data);
}

}  // extern "C"
