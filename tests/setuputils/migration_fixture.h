// A large pair of settings files for timing the migration (the test and the benchmark): 100
// sections of 99 keys in both files (the first 62 the listed ones, the new file holding every
// other key), and one section of 100 keys that only the old file has. About 10,100 old lines.
#pragma once

#include <string>

#include "setuputils/ini_migration.h"

namespace pavo::setuptest {

struct MigrationFixture {
    std::string oldText, newText;
    MigrationFixture() {
        for (int s = 0; s < 100; ++s) {
            std::string header = "[" +
                                 std::string(s < 62 ? setuputils::MIGRATED_SECTIONS[s]
                                                    : "Section " + std::to_string(s)) +
                                 "]\n";
            oldText += header;
            newText += header;
            for (int k = 0; k < 99; ++k) {
                oldText += "Key" + std::to_string(k) + "=old value " + std::to_string(s * k) + "\n";
                if (k % 2)
                    newText += "Key" + std::to_string(k) + "=new\n";
            }
        }
        oldText += "[Only Old]\n";
        for (int k = 0; k < 100; ++k) oldText += "R" + std::to_string(k) + "=1\n";
    }
};

}  // namespace pavo::setuptest
