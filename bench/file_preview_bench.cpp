// Previews of the file dialogs: a 4000 x 3000 JPEG decoded at the pane's size against the same
// file decoded in full (the baseline, same run), and a ".mvm" preview read into a DIB.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app.h"
#include "bitmap_preview.h"
#include "dib.h"
#include "model_file.h"

namespace {

using pavo::dialogs::CBitmapPreviewWnd;

// Sets the Qt platform to offscreen only when the environment names none, since setenv's last
// argument 0 keeps an existing value; returns false when no application object can be had, and
// each Qt benchmark then skips.
bool app() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return pavo::dialogs::ensureApplication() != nullptr;
}

// The process id keeps two runs at once from sharing files, e.g. "big.jpg" in process 4242 becomes
// "/tmp/pavo_preview_bench_4242_big.jpg".
std::string tempPath(const char* name) {
    return "/tmp/pavo_preview_bench_" + std::to_string(getpid()) + "_" + name;
}

// Writes both input files when constructed and removes them when destroyed; the two paths are set
// from their member initializers before the constructor body uses them.
struct Files {
    std::string jpeg = tempPath("big.jpg");
    std::string model = tempPath("deck.mvm");
    Files() {
        QImage big(4000, 3000, QImage::Format_RGB32);
        big.fill(qRgb(0, 128, 255));
        QPainter p(&big);
        // Forty stripes 50 pixels wide, one every 100 pixels across the 4000 width; with i from 0
        // to 39, red runs 0 to 234 and green 200 to 44, all inside 0..255.
        for (int i = 0; i < 40; ++i)
            p.fillRect(i * 100, 0, 50, 3000, QColor(i * 6, 200 - i * 4, 40));
        // The painter is ended before saving, so the saved JPEG holds every stripe.
        p.end();
        big.save(QString::fromStdString(jpeg), "JPEG", 90);

        // Start text, empty comment, a preview chunk of a 320 x 240 24-bit DIB, first layer.
        auto le32 = [](std::string& s, uint32_t v) {
            // Appends v as four bytes, lowest first; 320 (0x140) appends 0x40, 0x01, 0x00, 0x00.
            for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
        };
        std::string dib;
        // The 40-byte DIB header: size 40, width 320, height 240, one word holding planes 1 in its
        // low half and 24 bits per pixel in its high half, then six zero words.
        for (uint32_t v : {40u, 320u, 240u, 1u | (24u << 16), 0u, 0u, 0u, 0u, 0u, 0u}) le32(dib, v);
        // Rows are 320 x 3 = 960 bytes, already a multiple of four so no row padding, and 240 of
        // them make 230400 bytes.
        dib += std::string(320 * 3 * 240, '\x40');
        std::string file = "Morav Model File Format        1";
        le32(file, 1);
        le32(file, 0);
        le32(file, uint32_t(pavo::dialogs::kPreviewChunk));
        // The chunk size counts header and pixels: 40 + 230400 = 230440 bytes.
        le32(file, uint32_t(dib.size()));
        file += dib;
        le32(file, uint32_t(pavo::dialogs::kFirstLayerChunk));
        le32(file, 4);  // an empty chunk would draw the reader's warning box
        file += "LLLL";
        // A file that cannot be opened is not reported here; it is just left unwritten.
        if (std::FILE* f = std::fopen(model.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
    ~Files() {
        std::remove(jpeg.c_str());
        std::remove(model.c_str());
    }
};

// The function-local static makes the files on first use only, so one pair is shared by the
// benchmarks that need them and none are written when none run; its destructor removes them at
// exit.
const Files& files() {
    static const Files f;
    return f;
}

// A fresh reader each iteration reopens the file and decodes all 4000 x 3000 pixels, the baseline
// for the pane-sized decode below.
void jpegFullDecode(benchmark::State& state) {
    if (!app()) {
        state.SkipWithError("no Qt platform");
        return;
    }
    const QString path = QString::fromStdString(files().jpeg);
    for (auto _ : state) {
        QImageReader reader(path);
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(jpegFullDecode)->Unit(benchmark::kMillisecond);

void jpegPanePreview(benchmark::State& state) {
    if (!app()) {
        state.SkipWithError("no Qt platform");
        return;
    }
    const QString path = QString::fromStdString(files().jpeg);
    for (auto _ : state)
        benchmark::DoNotOptimize(CBitmapPreviewWnd::decodeScaled(path, QSize(260, 296)));
}
BENCHMARK(jpegPanePreview)->Unit(benchmark::kMillisecond);

// Reads no Qt image, so it needs no platform check.
void modelFilePreview(benchmark::State& state) {
    const std::string path = files().model;
    for (auto _ : state) {
        pavo::dialogs::CDib dib;
        std::string text;
        pavo::dialogs::ModelFileSummary summary{};
        // The callback gets the open file and the chunk's byte count and reads the DIB from it;
        // the run counts as read only when the result has bit 4 set and the DIB holds data.
        const int bits = pavo::dialogs::readModelFileSummary(path, &text, &summary,
                                                             [&](std::FILE* f, int32_t n) {
                                                                 dib.read(f, size_t(n));
                                                                 return 1;
                                                             });
        if (!(bits & 4) || !dib.hasData())
            state.SkipWithError("preview not read");
    }
}
BENCHMARK(modelFilePreview)->Unit(benchmark::kMillisecond);

}  // namespace
