// ".mvm" model files read by the open dialog's preview: start text, chunk walk, summary CRC.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz_target.h"
#include "model_file.h"
#include "scratch_file.h"

namespace {

void ignoreWarning(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo::dialogs;
    setModelFileWarningSink(&ignoreWarning);
    // One scratch file per process, rewritten for each input (the reader takes a path).
    const char* path = fuzzScratchFile();
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string text;
    ModelFileSummary summary{};
    readModelFileSummary(path, &text, &summary, [](std::FILE* file, int32_t length) {
        // Read the body as the preview would; stop early at the end of the file.
        char buffer[4096];
        for (int32_t left = length; left > 0;) {
            const size_t n = std::fread(buffer, 1, std::min<size_t>(sizeof buffer, size_t(left)), file);
            if (n == 0)
                break;
            left -= static_cast<int32_t>(n);
        }
        return 1;
    });
    resetModelFileWarnings();
    return 0;
}
