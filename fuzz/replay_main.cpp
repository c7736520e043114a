// Runs a fuzz target without libFuzzer: over every file of the seed folders, then over a fixed
// number of inputs mutated from them with a fixed seed, so that CI repeats the same inputs
// every run. Usage: replay [-runs N] [-seed S] [-ext .rib,.gz] [-dict FILE] [-dump N FILE] PATH...
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wanted(const fs::path& p, const std::vector<std::string>& extensions) {
    // With no -ext filter, every regular file found in a folder is taken.
    if (extensions.empty()) {
        return true;
    }
    const std::string name = p.filename().string();
    for (const std::string& e : extensions) {
        // A case-sensitive suffix match, so ".rib" takes "a.rib" but not "a.RIB"; an empty entry
        // in the list matches every name.
        if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            return true;
        }
    }
    return false;
}

// Dictionary lines in libFuzzer's form: name="text", with \\, \" and \xNN escapes.
std::vector<std::string> readDictionary(const char* path) {
    std::vector<std::string> words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The word lies between the first and the last quote on the line; a line with only one
        // quote gives b == a and is skipped.
        size_t a = line.find('"'), b = line.rfind('"');
        if (line.empty() || line[0] == '#' || a == std::string::npos || b <= a) {
            continue;
        }
        std::string word;
        for (size_t i = a + 1; i < b; ++i) {
            // A \xNN escape needs both hex digits before the closing quote, so kw="a\x0Ab" yields
            // the three bytes a, 0x0A and b.
            if (line[i] == '\\' && i + 3 < b && line[i + 1] == 'x' &&
                std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(line[i + 3]))) {
                word.push_back(char(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
                continue;
            }
            if (line[i] == '\\' && i + 1 < b) {
                ++i;
            }
            word.push_back(line[i]);
        }
        words.push_back(word);
    }
    return words;
}

std::string mutate(std::string s, std::mt19937& rng, const std::vector<std::string>& words) {
    // Each mutated input gets between one and four edits, all drawn from the one seeded generator.
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position runs from 0 to size, so inserts can append at the end, while flips and cuts
        // clamp it to the last byte.
        const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
            case 0:  // flip a bit
                if (!s.empty()) {
                    s[std::min(at, s.size() - 1)] ^= char(1u << (rng() % 8));
                }
                break;
            case 1:  // any byte
                s.insert(at, 1, char(rng() % 256));
                break;
            case 2:  // cut a run
                if (!s.empty()) {
                    // The count may run past the end; erase then only removes up to the end of the
                    // string.
                    s.erase(std::min(at, s.size() - 1), 1 + rng() % 16);
                }
                break;
            case 3: {  // repeat a run
                if (s.empty()) {
                    break;
                }
                const size_t from = rng() % s.size();
                // substr clamps too, so a run drawn near the end can be shorter than the drawn
                // length.
                const std::string run = s.substr(from, 1 + rng() % 64);
                s.insert(at, run);
                break;
            }
            case 4:  // a dictionary word
                if (!words.empty()) {
                    // Spaces around the word keep it a separate token rather than gluing it onto
                    // neighbouring text.
                    s.insert(at, " " + words[rng() % words.size()] + " ");
                }
                break;
            default: {  // a number of another size
                static const char* const NUMBERS[] = {"0", "-1", "1e38", "2147483647", "-2147483648",
                                                      "65536", "0.5", "nan", "1e-45", "99999999"};
                s.insert(at, std::string(" ") + NUMBERS[rng() % 10] + " ");
                break;
            }
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 0;
    long dumpRun = -1;  // -dump N FILE: write mutated input N (1-based) to FILE and stop
    std::string dumpFile;
    unsigned seed = 1;
    std::vector<std::string> extensions;
    std::vector<std::string> words;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-runs" && i + 1 < argc) {
            runs = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "-seed" && i + 1 < argc) {
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "-ext" && i + 1 < argc) {
            std::string list = argv[++i];
            // Splitting on commas with p <= size keeps empty pieces: ".rib,.gz" gives two entries,
            // and a trailing comma adds an empty one that matches everything.
            for (size_t p = 0; p <= list.size();) {
                size_t q = list.find(',', p);
                if (q == std::string::npos) {
                    q = list.size();
                }
                extensions.push_back(list.substr(p, q - p));
                p = q + 1;
            }
        } else if (a == "-dump" && i + 2 < argc) {
            dumpRun = std::strtol(argv[++i], nullptr, 10);
            dumpFile = argv[++i];
        } else if (a == "-dict" && i + 1 < argc) {
            words = readDictionary(argv[++i]);
        } else if (fs::is_directory(a)) {
            for (const auto& entry : fs::recursive_directory_iterator(a)) {
                if (entry.is_regular_file() && wanted(entry.path(), extensions)) {
                    files.push_back(entry.path());
                }
            }
        } else if (fs::is_regular_file(a)) {
            files.push_back(a);
        }
    }
    // Sorting fixes the corpus order regardless of how the file system lists entries, so one seed
    // always picks the same inputs.
    std::sort(files.begin(), files.end());
    std::vector<std::string> corpus;
    for (const fs::path& f : files) {
        corpus.push_back(readFile(f));
        const std::string& bytes = corpus.back();
        // In dump mode the files are still read but not run, so the generator draws exactly as in
        // a normal run and input N matches the one a normal run would feed.
        if (dumpRun < 0) {
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
    std::mt19937 rng(seed);
    for (long r = 0; r < runs && !corpus.empty(); ++r) {
        const std::string input = mutate(corpus[rng() % corpus.size()], rng, words);
        // r is 0-based while -dump N counts from 1.
        if (r + 1 == dumpRun) {
            std::ofstream(dumpFile, std::ios::binary) << input;
            return 0;
        }
        if (dumpRun >= 0) {
            continue;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    // The count printed is the -runs value as given.
    std::printf("replayed %zu files and %ld mutated inputs (seed %u)\n", corpus.size(), runs, seed);
    return 0;
}
