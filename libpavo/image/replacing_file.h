#pragma once
// A file written under a temporary name beside its final name and renamed over it only when
// the writer commits, so that a failed write never leaves a half-written file behind.

#include <string>

namespace pavo::image {

class ReplacingFile {
  public:
    // Creates the temporary file next to `path`; check ok().
    explicit ReplacingFile(const std::string& path);
    ~ReplacingFile();  // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool ok() const { return fd_ >= 0 || committed_; }
    // The descriptor open for writing (owned; takeDescriptor hands it over), or -1.
    int descriptor() const { return fd_; }
    int takeDescriptor();
    const std::string& temporaryPath() const { return temp_; }
    // Closes the descriptor when still held and renames the file to its final name, with the
    // permissions of a newly created file. False (errno set) when that fails.
    bool commit();

  private:
    std::string path_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace pavo::image
