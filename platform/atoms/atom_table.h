// Named flags that every process of the user sees and that outlive the process that set them
// (the installer's "global variables"). Each name is one empty file of a private folder:
// adding is an exclusive create, finding a lookup, deleting an unlink. Names compare without
// regard to ASCII letter case.
#pragma once

#include <string>
#include <string_view>

namespace pavo::platform {

class AtomTable {
  public:
    enum class Result { DONE, ALREADY, FAILED };

    // A table kept in the given folder (made with mode 0700 when missing).
    explicit AtomTable(std::string folder);
    // The user's table: $PAVO_ATOM_DIR when set (tests), else $XDG_RUNTIME_DIR/pavonis-atoms,
    // else /tmp/pavonis-atoms-<uid>. A folder that is not a directory of ours, or (for the
    // last) is open to others, is refused: every operation then fails.
    static AtomTable user();

    // Longest name kept; longer names are refused.
    static constexpr size_t MAX_NAME = 255;

    // DONE when added, ALREADY when it existed, FAILED when the name or folder is unusable.
    Result add(std::string_view name) const;
    // DONE when deleted, ALREADY when it was absent, FAILED when it could not be deleted.
    Result remove(std::string_view name) const;
    bool contains(std::string_view name) const;

    const std::string& folder() const { return folder_; }
    // File name that holds a name: lower-cased, everything but [a-z0-9_-] written as %XX, so
    // it never holds "/" or "..". Empty for an empty or too long name.
    static std::string encode(std::string_view name);

  private:
    bool ready() const;

    std::string folder_;
    bool checkPrivate_ = false;
};

}  // namespace pavo::platform
