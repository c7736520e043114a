/*
 * Keeps named flags as empty files in one folder. encode turns a name into a lower-case file name
 * that is safe to use, ready makes and checks the folder, and add, remove and contains become an
 * exclusive create, an unlink and an lstat. Only the folder path and the privacy flag are kept, so
 * every call checks the folder again.
 */
#include "platform/atoms/atom_table.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavo::platform {

AtomTable::AtomTable(std::string folder) : folder_(std::move(folder)) {}

AtomTable AtomTable::user() {
    // The choices are tried in order, and an empty variable counts as unset. Only the /tmp
    // fallback turns on the owner and mode test in ready.
    if (const char* dir = std::getenv("PAVO_ATOM_DIR"); dir && *dir)
        return AtomTable(dir);
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return AtomTable(std::string(run) + "/pavonis-atoms");
    AtomTable t("/tmp/pavonis-atoms-" + std::to_string(::getuid()));
    t.checkPrivate_ = true;
    return t;
}

std::string AtomTable::encode(std::string_view name) {
    if (name.empty() || name.size() > MAX_NAME)
        return "";
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        // Lower-casing before the test makes "Foo" and "foo" the same file.
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += char(c);
        } else {
            // Each escaped byte takes three characters, so "a b" becomes "a%20b". A name of 255
            // bytes can grow to 765 characters and then be refused.
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    // File names end at 255 bytes.
    return out.size() <= 255 ? out : "";
}

bool AtomTable::ready() const {
    if (folder_.empty())
        return false;
    // EEXIST is expected on every call after the first. lstat then decides whether what exists can
    // be used, and because it does not follow links, a symlink in the folder's place fails
    // S_ISDIR.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // A shared place like /tmp could hold a folder planted by someone else.
    if (checkPrivate_ && (st.st_uid != ::getuid() || (st.st_mode & 077) != 0))
        return false;
    return true;
}

AtomTable::Result AtomTable::add(std::string_view name) const {
    std::string file = encode(name);
    if (file.empty() || !ready())
        return Result::FAILED;
    // O_EXCL makes the create atomic, so when two processes add the same name one gets DONE and
    // the other ALREADY.
    int fd = ::open((folder_ + "/" + file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? Result::ALREADY : Result::FAILED;
    ::close(fd);
    return Result::DONE;
}

AtomTable::Result AtomTable::remove(std::string_view name) const {
    std::string file = encode(name);
    if (file.empty())
        return Result::ALREADY;  // such a name is never added
    if (!ready())
        return Result::FAILED;
    if (::unlink((folder_ + "/" + file).c_str()) == 0)
        return Result::DONE;
    return errno == ENOENT ? Result::ALREADY : Result::FAILED;
}

bool AtomTable::contains(std::string_view name) const {
    std::string file = encode(name);
    if (file.empty() || !ready())
        return false;
    struct stat st;
    // Any lstat failure, not just a missing file, reads as absent.
    return ::lstat((folder_ + "/" + file).c_str(), &st) == 0;
}

}  // namespace pavo::platform
