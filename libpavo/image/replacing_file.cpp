/*
 * Writes a file under a mkostemp name beside its final path. Either commit renames it over that
 * path, or the destructor unlinks it.
 */
#include "image/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace pavo::image {

namespace {

// The permissions open(path, O_CREAT, 0666) would give under the current umask.
mode_t newFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmpXXXXXX";
    // sizeof suffix counts the terminating NUL, so name.data() is the C string whose six Xs
    // mkostemp replaces.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) {
        temp_ = name.data();
    }
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // takeDescriptor leaves fd_ at -1, so a handed-over descriptor is not closed here, but an
    // uncommitted temporary file is still removed.
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

int ReplacingFile::takeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool ReplacingFile::commit() {
    if (committed_ || temp_.empty()) {
        return committed_;
    }
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return false;
        }
    }
    // mkostemp makes the file owner-only, so the mode a plain create would give is set before the
    // rename.
    if (::chmod(temp_.c_str(), newFileMode()) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace pavo::image
