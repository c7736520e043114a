// Guard against change: lumtrace renders the scenes in lumtrace/guard and the decoded pixels
// must equal the fixtures kept beside them exactly. The fixtures hold pixels rather than files
// because a written TIFF carries the host name and the date. The pictures are whatever the
// renderer made when the fixture was written; this test does not say they are right, only that
// work on the renderer's speed leaves them alone.
//
// Set PAVO_WRITE_GUARD_FIXTURES=1 to (re)write the fixtures from the current renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/tiff_io.h"

namespace fs = std::filesystem;

namespace {

struct Pixels {
    int width = 0, height = 0, channels = 0, bits = 0;
    std::vector<uint8_t> bytes;
};

// Fixture format: a text line "width height channels bits", then the raw samples.
bool readFixture(const fs::path& p, Pixels& px) {
    std::ifstream in(p, std::ios::binary);
    std::string header;
    if (!std::getline(in, header)) {
        return false;
    }
    std::istringstream hs(header);
    if (!(hs >> px.width >> px.height >> px.channels >> px.bits)) {
        return false;
    }
    px.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void writeFixture(const fs::path& p, const Pixels& px) {
    std::ofstream out(p, std::ios::binary);
    out << px.width << ' ' << px.height << ' ' << px.channels << ' ' << px.bits << '\n';
    out.write(reinterpret_cast<const char*>(px.bytes.data()), std::streamsize(px.bytes.size()));
}

class PictureGuard : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(PictureGuard, PixelsMatchFixture) {
    const std::string name = GetParam();
    fs::path src = fs::path(PAVO_TEST_DATA_DIR) / "lumtrace" / "guard";
    fs::path dir = fs::path(PAVO_BINARY_DIR) / "testsuite-run" / "guard" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(src / (name + ".rib"), dir / (name + ".rib"));

    std::string command = "cd '" + dir.string() + "' && '" PAVO_LUMTRACE_PATH "' -silent '" +
                          name + ".rib' > out.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    pavo::image::TiffInfo info;
    std::unique_ptr<uint8_t[]> data(
        pavo::image::readTiffImage((dir / (name + ".tif")).c_str(), info));
    ASSERT_NE(data, nullptr) << (pavo::image::tiffMessage ? pavo::image::tiffMessage : "");
    Pixels got{info.width, info.height, info.samplesPerPixel, info.bitsPerSample, {}};
    size_t bytes = pavo::image::imageBytes(info.width, info.height, info.samplesPerPixel,
                                           info.bitsPerSample);
    got.bytes.assign(data.get(), data.get() + bytes);

    fs::path fixture = src / (name + ".pixels");
    const char* write = std::getenv("PAVO_WRITE_GUARD_FIXTURES");
    if (write && std::string(write) == "1") {
        writeFixture(fixture, got);
    }
    Pixels want;
    ASSERT_TRUE(readFixture(fixture, want)) << fixture;
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.channels, want.channels);
    ASSERT_EQ(got.bits, want.bits);
    ASSERT_EQ(got.bytes.size(), want.bytes.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.bytes.size(); ++i) {
        if (got.bytes[i] != want.bytes[i] && differing++ == 0) {
            first = i;
        }
    }
    const size_t pixel = first / size_t(want.channels * want.bits / 8);
    EXPECT_EQ(differing, 0u) << "first differing pixel: x " << pixel % size_t(want.width)
                             << " y " << pixel / size_t(want.width);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PictureGuard,
                         ::testing::Values("quadrics", "mesh", "mirrors"));
