/*
 * Makes a uniquely named folder under the system temp directory and removes it with everything in
 * it on destruction. Also writes and reads whole files in binary mode, so bytes pass unchanged.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pavo::testsupport {

ScratchDir::ScratchDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a mutable string; the
    // constructor throws when it fails.
    std::string tmpl = (std::filesystem::temp_directory_path() / "pavo_test_XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a scratch folder");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

void writeTextFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace pavo::testsupport
