// The read loop: frame selection, structure comments, streams and archives.
#include "frontend/rib/reader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "frontend/command_line.h"
#include "frontend/errors.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/requests.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

int parseVerbosity = 0;
bool inSelectedFrame = true;

namespace {

// Streams open at once (a file and the archives it reads).
int streamDepth = 0;

// Archives read in the current frame; archives that read each other several times would
// otherwise multiply within the depth limit. A frame that refused too many archives for their
// depth, or read too many, reads no more archives.
long archiveReads = 0;
long archiveReadLimit = MAX_ARCHIVE_READS_PER_FRAME;
long depthRefusals = 0;
bool archivesStopped = false;

void resetArchiveReads() {
    archiveReads = 0;
    depthRefusals = 0;
    archivesStopped = false;
}

// The one report that ends archive reading in a frame. It usually falls on the line of the
// refusal before it, with the same code: the repeat rule must not swallow it.
void stopArchives(const char* format, long count) {
    archivesStopped = true;
    forgetLastReport();
    reportError(RIE_LIMIT, RIE_ERROR, format, count);
}

bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool existsAsFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Runs one stream with its own reader; the frame selection of one stream does not leak into
// the next, and the error location is cleared when the stream ends.
int runStream(RibReader& reader) {
    bool selectedBefore = inSelectedFrame;
    // An archive's reports name the archive; the stream that read it gets its own place back.
    // Outside every stream there is no place.
    const char* outerFile = streamDepth > 0 ? currentRibFile : nullptr;
    int outerLine = streamDepth > 0 ? currentRibLine : 0;
    if (streamDepth == 0) {
        resetArchiveReads();
    }
    ++streamDepth;
    ribSetLocation(reader.name().c_str(), 1);
    reader.start();
    reader.readStream();
    --streamDepth;
    ribSetLocation(outerFile, outerLine);
    inSelectedFrame = selectedBefore;
    return 0;
}

}  // namespace

int RibReader::readStream() {
    buildRequestHash();
    frameIndex_ = -1;
    if (lastFrame < -1) {
        return 0;
    }
    while (frameIndex_ <= lastFrame) {
        int kind = getToken();
        switch (kind) {
            case TOKEN_END:
            case -1:
                return 0;
            case TOKEN_NUMBER:
            case TOKEN_FLOAT:
                break;
            case TOKEN_COMMENT:
                advance();  // the second '#'
                if (isLetter(lookahead_)) {
                    if (getToken() == TOKEN_NAME) {
                        parseStructureComment(text_);
                    }
                } else {
                    skipRestOfLine();
                }
                break;
            case TOKEN_NAME: {
                requestLine_ = lookaheadLine();
                const char* name = text_.c_str();
                bool frameBegin = std::strcmp(name, "FrameBegin") == 0;
                bool frameEnd = !frameBegin && std::strcmp(name, "FrameEnd") == 0;
                // Frames begun inside archives count with the frame of the outermost
                // stream: an archive that ends and begins frames must not renew the
                // budget of the archives that read it.
                if (frameBegin && streamDepth == 1) {
                    resetArchiveReads();
                }
                if (frameBegin) {
                    ++frameIndex_;
                    inSelectedFrame = frameIndex_ >= firstFrame && frameIndex_ <= lastFrame;
                } else if (frameEnd && !inSelectedFrame) {
                    inSelectedFrame = true;
                }
                if (!inSelectedFrame && !frameBegin && !frameEnd) {
                    skipRestOfLine();
                } else if (frameIndex_ < 0 ||
                           (frameIndex_ >= firstFrame && frameIndex_ <= lastFrame)) {
                    dispatchRequest(name);
                } else {
                    skipRestOfLine();
                }
                break;
            }
            default:
                if (inSelectedFrame && kind != ' ' && kind != '\t' && kind != '\n') {
                    reportError(RIE_SYNTAX, RIE_ERROR, "RIB token unknown: \"%s\"", text_.c_str());
                }
                break;
        }
    }
    return 0;
}

void RibReader::parseStructureComment(const std::string& keyword) {
    if (keyword == "Include") {
        if (getToken() != TOKEN_STRING) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
        }
    } else if (keyword == "CameraOrientation") {
        size_t n;
        readFloatArray(&n, parseBuffers().floats, 0);
    } else {
        skipRestOfLine();
    }
}

int parseRibFile(const char* name, const char* archivePath, int verbosity, bool complain) {
    (void)archivePath;
    parseVerbosity = verbosity;
    gzFile gz = nullptr;
    std::string streamName;
    if (name != nullptr) {
        struct stat st;
        bool isDirectory = ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
        if (!isDirectory) {
            gz = gzopen(name, "r");
        }
        if (gz == nullptr) {
            if (ribDebugLevel() >= 2 || (complain && verbosity != 0)) {
                if (streamDepth == 0) {
                    forgetLastReport();
                }
                reportError(RIE_NOFILE, RIE_ERROR, "%s", name);
            }
            return -1;
        }
        streamName = name;
    } else {
        int fd = ::dup(0);
        if (fd >= 0) {
            gz = gzdopen(fd, "r");
            if (gz == nullptr) {
                ::close(fd);
            }
        }
        if (gz == nullptr) {
            gz = gzopen("stdin", "r");
        }
        if (gz == nullptr) {
            return -1;
        }
        streamName = "stdin";
    }
    if (verbosity > 1) {
        std::fprintf(stderr, "[%s]\n", streamName.c_str());
    }
    auto reader = std::make_unique<RibReader>(static_cast<void*>(gz), streamName);
    return runStream(*reader);
}

int parseRibDescriptor(int fd) {
    gzFile gz = gzdopen(fd, "r");
    if (gz == nullptr) {
        return -1;
    }
    auto reader = std::make_unique<RibReader>(static_cast<void*>(gz), std::string());
    return runStream(*reader);
}

int parseRibBytes(std::string_view bytes, const char* name) {
    auto reader = std::make_unique<RibReader>(bytes, std::string(name != nullptr ? name : ""));
    return runStream(*reader);
}

bool findOnSearchPath(const char* name, const char* path, std::string* out) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    if (existsAsFile(name)) {
        if (name[0] == '.' || name[0] == '/') {
            *out = name;
        } else {
            *out = std::string("./") + name;
        }
        return true;
    }
    if (path == nullptr || *path == '\0') {
        return false;
    }
    const char* p = path;
    std::string candidate;
    for (;;) {
        const char* end = p;
        while (*end != '\0' && *end != ':' && *end != ';') {
            ++end;
        }
        candidate.assign(p, end);
        if (candidate.empty() || candidate.back() != '/') {
            candidate += '/';
        }
        candidate += name;
        if (existsAsFile(candidate.c_str())) {
            *out = candidate;
            return true;
        }
        if (*end == '\0') {
            return false;
        }
        p = end + 1;
    }
}

void setArchiveReadLimit(long limit) {
    archiveReadLimit = limit > 0 ? limit : MAX_ARCHIVE_READS_PER_FRAME;
}

void resetRibReaderState() {
    inSelectedFrame = true;
    resetArchiveReads();
    parseVerbosity = 0;
    clearRibHandles();
}

}  // namespace pavo::frontend

using namespace pavo::frontend;

extern "C" RtVoid RiReadArchive(RtToken name, RtArchiveCallback callback, ...) {
    (void)callback;
    // The callback and the parameter list are accepted and not used.
    va_list args;
    va_start(args, callback);
    for (int i = 0; i < 512; ++i) {
        if (va_arg(args, RtToken) == RI_NULL) {
            break;
        }
        (void)va_arg(args, RtPointer);
    }
    va_end(args);
    if (name == nullptr) {
        reportError(RIE_NOFILE, RIE_WARNING, "%s", "");
        return;
    }
    std::string found;
    if (!findOnSearchPath(name, ribArchivePath(), &found)) {
        reportError(RIE_NOFILE, RIE_WARNING, "%s", name);
        return;
    }
    if (archivesStopped) {
        return;  // said once for the frame
    }
    if (streamDepth >= MAX_ARCHIVE_DEPTH) {
        // The first refusal of a frame is reported; archives that read each other refuse
        // thousands more, and those only count.
        if (depthRefusals++ == 0) {
            reportError(RIE_LIMIT, RIE_ERROR, "Archives nested deeper than %d: \"%s\" not read",
                        MAX_ARCHIVE_DEPTH, name);
        } else if (depthRefusals >= MAX_ARCHIVE_DEPTH_REFUSALS_PER_FRAME) {
            stopArchives(
                "Archives nested too deep refused %ld times in one frame: no more "
                "archives are read",
                depthRefusals);
        }
        return;
    }
    // A device or a socket never ends like a file does (think of /dev/zero).
    struct stat st;
    if (::stat(found.c_str(), &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))) {
        reportError(RIE_NOFILE, RIE_ERROR, "Archive \"%s\" is not a file: not read", name);
        return;
    }
    if (archiveReads >= archiveReadLimit) {
        stopArchives("More than %ld archives read in one frame: no more archives are read",
                     archiveReadLimit);
        return;
    }
    if (inSelectedFrame) {
        ++archiveReads;
        parseRibFile(found.c_str(), ribArchivePath(), parseVerbosity, true);
    }
}
