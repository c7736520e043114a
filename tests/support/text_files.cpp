/*
 * Whole-file helpers that write by truncating and read back the exact bytes, with binary mode so
 * line ends are not translated; linesOf splits text into lines.
 */
#include "support/text_files.h"

#include <fstream>
#include <sstream>

namespace pavo::testsupport {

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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    // getline drops each newline, and a final newline adds no empty line: "a\nb\n" gives two
    // lines, "a\n\nb" three.
    while (std::getline(ss, line)) {
        out.push_back(line);
    }
    return out;
}

}  // namespace pavo::testsupport
