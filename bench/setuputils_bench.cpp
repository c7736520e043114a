// INI migration of a 10,100-line settings file, against the same files only read and written
// back (the floor: one read of each, one write).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini/ini_file.h"
#include "setuputils/ini_migration.h"
#include "tests/setuputils/migration_fixture.h"

namespace {

struct Files {
    std::string dir, oldPath, newPath, newText;
    Files() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pavo_bench_XXXXXX").string();
        // mkdtemp rewrites the Xs in tmpl to make a unique directory, so concurrent runs do not
        // share files.
        dir = ::mkdtemp(tmpl.data());
        oldPath = dir + "/old.ini";
        newPath = dir + "/new.ini";
        pavo::setuptest::MigrationFixture fixture;
        newText = fixture.newText;
        // The old file is written once: neither benchmark writes to it, so every iteration reads
        // the same input.
        std::ofstream(oldPath, std::ios::binary) << fixture.oldText;
    }
    ~Files() { std::filesystem::remove_all(dir); }
    // Both benchmarks write new.ini, so it is restored from the fixture before each iteration,
    // with timing paused so the restore is not counted.
    void resetNew() const { std::ofstream(newPath, std::ios::binary | std::ios::trunc) << newText; }
};

void BM_ReadAndWriteBack(benchmark::State& state) {
    Files f;
    for (auto _ : state) {
        state.PauseTiming();
        f.resetNew();
        state.ResumeTiming();
        // Fresh IniFile objects each iteration, so nothing loaded earlier is reused; the floor is
        // one load of each file and one save of the new one.
        pavo::platform::IniFile a, b;
        a.load(f.oldPath);
        b.load(f.newPath);
        b.save(f.newPath);
    }
}
BENCHMARK(BM_ReadAndWriteBack)->Unit(benchmark::kMillisecond);

void BM_MigrateIniFile(benchmark::State& state) {
    Files f;
    for (auto _ : state) {
        state.PauseTiming();
        f.resetNew();
        state.ResumeTiming();
        // Timed against BM_ReadAndWriteBack, the difference is the migration work beyond its file
        // reads and write.
        pavo::setuputils::migrateIniFile(f.oldPath, f.newPath);
    }
}
BENCHMARK(BM_MigrateIniFile)->Unit(benchmark::kMillisecond);

}  // namespace
