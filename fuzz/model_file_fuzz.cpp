// ".mvm" model files read by the open dialog's preview: start text, chunk walk, summary CRC.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "model_file.h"

namespace {

void ignoreWarning(const std::string&) {}

// One scratch file per process, rewritten for each input (the reader takes a path).
const std::string& scratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/pavo_mvm_fuzz_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        std::atexit([] { std::remove(scratchPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo::dialogs;
    setModelFileWarningSink(&ignoreWarning);
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string text;
    ModelFileSummary summary{};
    readModelFileSummary(scratchPath(), &text, &summary, [](std::FILE* file, int32_t length) {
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
