// A private folder for one test, made fresh and removed with everything in it afterwards.
#pragma once

#include <string>

namespace pavo::testsupport {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

// Whole-file helpers for fixtures: bytes exactly as given / as stored ("" when missing).
void writeTextFile(const std::string& path, const std::string& bytes);
std::string readTextFile(const std::string& path);

}  // namespace pavo::testsupport
