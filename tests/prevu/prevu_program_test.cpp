// prevu run as a program: scenes dumped off screen (no display) and the pictures, tags and
// depth files it writes checked against what the scenes imply.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>

#include "prevu/prevu_run_util.h"

namespace fs = std::filesystem;
using namespace pavo::prevutest;

namespace {

// 200 x 200 pixels over the screen window [-1, 1]^2: one pixel is 0.01 units wide.
const char* const ORTHO_HEADER =
    "Format 200 200 1\n"
    "Projection \"orthographic\"\n"
    "ScreenWindow -1 1 -1 1\n";

// Builds a RIB text whose Display writes an rgba file of the given name, with the options placed
// before WorldBegin and the world body between WorldBegin and WorldEnd.
std::string scene(const std::string& display, const std::string& options,
                  const std::string& world) {
    return "Display \"" + display + "\" \"file\" \"rgba\"\n" + options + "WorldBegin\n" + world +
           "WorldEnd\n";
}

// Runs prevu on one scene file in a fresh folder and reads the picture it dumped.
struct Dumped {
    fs::path dir;
    RunResult run;
    TiffPicture picture;
    // Stays false when out.tif is missing or libtiff cannot read it, so callers must check it
    // before using picture.
    bool read = false;
};

// args is taken by value so the scene name can be appended as the last argument; the picture is
// always read from out.tif, so the scene's Display must name that file.
Dumped dump(const std::string& name, const std::string& rib, std::vector<std::string> args,
            const std::map<std::string, std::string>& env = {}) {
    Dumped d;
    d.dir = freshDir(name);
    writeText(d.dir / "scene.rib", rib);
    args.push_back("scene.rib");
    d.run = runPrevu(d.dir, args, env);
    d.read = readTiff(d.dir / "out.tif", d.picture);
    return d;
}

// One prevu run draws the frames of the picture tests below, each frame under a display name of
// its own (frame options are restored at FrameEnd): -unlit lights them, -rd 4 makes the sphere's
// outline a 64-gon, -dumprgbaz writes a depth file beside every picture.
class PrevuPictures : public ::testing::Test {
  protected:
    // All picture tests share one prevu run made here; the folder and result live on the heap from
    // suite setup until TearDownTestSuite deletes them.
    static void SetUpTestSuite() {
        dir_ = new fs::path(freshDir("pictures"));
        const std::string frames[][2] = {
            // Radius 0.5 units = 50 pixels, centred.
            {"sphere", std::string(ORTHO_HEADER) + "WorldBegin\nSphere 0.5 -0.5 0.5 360\n"},
            // x from -0.5 to 0.3 (columns 50 .. 129), y from 0.4 down to -0.2 (rows 60 .. 119).
            {"polygon", std::string(ORTHO_HEADER) +
                            "WorldBegin\nPolygon \"P\" [-0.5 -0.2 1  0.3 -0.2 1  0.3 0.4 1  -0.5 "
                            "0.4 1]\n"},
            // Facing the camera; the scene's bright red light must be ignored.
            {"unlit", std::string(ORTHO_HEADER) +
                          "WorldBegin\nLightSource \"pointlight\" 1 \"intensity\" [1000] "
                          "\"lightcolor\" [1 0 0] \"from\" [0 0 0]\nColor [0.2 0.4 0.1]\n"
                          "Polygon \"P\" [-0.5 -0.5 1  0.5 -0.5 1  0.5 0.5 1  -0.5 0.5 1]\n"},
            // The upper middle of the sphere.
            {"tags", std::string(ORTHO_HEADER) +
                         "CropWindow 0.25 0.75 0 0.5\nWorldBegin\nSphere 0.5 -0.5 0.5 360\n"},
            // A plane at camera depth 4 over the left half; the right half is empty.
            {"depth",
             "Format 64 32 1\nProjection \"perspective\" \"fov\" [60]\nWorldBegin\n"
             "Polygon \"P\" [-10 -10 4  0 -10 4  0 10 4  -10 10 4]\n"},
            {"empty", std::string(ORTHO_HEADER) + "WorldBegin\n"},
            // Larger than any GL buffer: reported, not drawn, and the run goes on.
            {"huge", "Format 100000 100000 1\nWorldBegin\nSphere 1 -1 1 360\n"},
        };
        std::string rib;
        int number = 0;
        // Frames are numbered from 1, and each writes "<name>.tif" so the tests can pick out their
        // own picture.
        for (const auto& f : frames) {
            rib += "FrameBegin " + std::to_string(++number) + "\nDisplay \"" + f[0] +
                   ".tif\" \"file\" \"rgba\"\n" + f[1] + "WorldEnd\nFrameEnd\n";
        }
        writeText(*dir_ / "scene.rib", rib);
        // HOSTNAME is set so the tags test can expect "previewhost" in the HostComputer tag.
        run_ = new RunResult(runPrevu(*dir_, {"-nowait", "-dumprgbaz", "-unlit", "-rd", "4",
                                              "scene.rib"},
                                      {{"HOSTNAME", "previewhost"}}));
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete run_;
    }
    // Every test stops at once, showing prevu's stderr, if the shared run failed.
    void SetUp() override { ASSERT_EQ(run_->status, 0) << run_->err; }
    // A picture that cannot be read comes back empty with width 0, which the callers' ASSERT_EQ on
    // the width then stops on.
    static TiffPicture picture(const char* name) {
        TiffPicture t;
        EXPECT_TRUE(readTiff(*dir_ / (std::string(name) + ".tif"), t)) << name;
        return t;
    }

    static fs::path* dir_;
    static RunResult* run_;
};
fs::path* PrevuPictures::dir_ = nullptr;
RunResult* PrevuPictures::run_ = nullptr;

TEST_F(PrevuPictures, CentredSphereCoversItsDisk) {
    TiffPicture t = picture("sphere");
    ASSERT_EQ(t.width, 200);
    // A disk of radius 50 pixels covers π·50² ≈ 7854 pixels; 2% (about 157) allows for the 64-gon
    // outline and pixel sampling.
    const double disk = M_PI * 50 * 50;
    EXPECT_NEAR(t.covered(), disk, 0.02 * disk);
    EXPECT_NE(t.at(100, 100)[3], 0);
    EXPECT_EQ(t.at(0, 0)[3], 0);
    EXPECT_EQ(t.at(199, 199)[3], 0);
}

TEST_F(PrevuPictures, PolygonCoversExactlyItsRectangle) {
    TiffPicture t = picture("polygon");
    ASSERT_EQ(t.width, 200);
    int inside = 0, outside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            // With 0.01 units per pixel and rows counted downwards, x = -0.5 gives column
            // (−0.5+1)/0.01 = 50, x = 0.3 gives 130 (excluded), y = 0.4 gives row (1−0.4)/0.01 =
            // 60, and y = −0.2 gives row 120, so the rectangle is 80 × 60 = 4800 pixels.
            const bool in = x >= 50 && x < 130 && y >= 60 && y < 120;
            const bool covered = t.at(x, y)[3] != 0;
            inside += in && covered;
            outside += !in && covered;
        }
    }
    EXPECT_EQ(inside, 80 * 60);
    EXPECT_EQ(outside, 0);
}

TEST_F(PrevuPictures, UnlitColourIgnoresTheScenesLights) {
    // Ambient 0.1 c + distant 0.9 c, plus the 0.5 specular highlight of a light behind the eye.
    TiffPicture t = picture("unlit");
    ASSERT_EQ(t.width, 200);
    const unsigned char* p = t.at(100, 100);
    // With colour c = (0.2, 0.4, 0.1): 0.1c + 0.9c = c, and adding 0.5 to each channel gives (0.7,
    // 0.9, 0.6); the tolerance of 2 out of 255 covers rounding.
    const double expected[3] = {0.7, 0.9, 0.6};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(p[k], expected[k] * 255, 2.0) << "channel " << k;
    }
    EXPECT_EQ(p[3], 255);
}

TEST_F(PrevuPictures, DumpedTiffCarriesItsTags) {
    TiffPicture t = picture("tags");
    // The crop window 0.25–0.75 by 0–0.5 of a 200 × 200 frame leaves 100 × 100 pixels, starting at
    // column 50 and row 0, which the position tags below record.
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.height, 100);
    EXPECT_EQ(t.samples, 4);
    EXPECT_EQ(t.bits, 8);
    EXPECT_EQ(t.compression, 5);  // LZW
    EXPECT_EQ(t.photometric, 2);
    EXPECT_EQ(t.extraSamples, 1);
    EXPECT_EQ(t.extraSampleKind, 1);  // associated alpha
    EXPECT_EQ(t.resolutionUnit, 1);   // no unit given
    EXPECT_FLOAT_EQ(t.xResolution, 72);
    EXPECT_TRUE(t.hasPosition);
    EXPECT_FLOAT_EQ(t.xPosition, 50);
    EXPECT_FLOAT_EQ(t.yPosition, 0);
    EXPECT_EQ(t.hostComputer, "previewhost");
    EXPECT_NE(t.software.find("prevu"), std::string::npos);
    EXPECT_NE(t.software.find("2.4.0h"), std::string::npos);
    // "YYYY:MM:DD HH:MM:SS"
    const std::string shape = "dddd:dd:dd dd:dd:dd";
    ASSERT_EQ(t.dateTime.size(), shape.size()) << t.dateTime;
    // Each 'd' in the shape must be a digit, and every other character must match literally, so
    // both the length and the separators are checked.
    for (size_t i = 0; i < shape.size(); ++i) {
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(t.dateTime[i]))
                                    : t.dateTime[i] == shape[i])
            << t.dateTime;
    }
    // at() does no bounds checking, and the earlier EXPECT on the height would not stop the test,
    // so this ASSERT guards the pixel reads.
    ASSERT_EQ(t.height, 100);
    // The crop keeps the upper middle of the disk: its bottom row is the disk's middle row.
    EXPECT_NE(t.at(50, 99)[3], 0);
    EXPECT_EQ(t.at(50, 0)[3], 0);
}

// A frame with no crop has no position tag; with nothing drawn, the depth file must hold 1e30 in
// every pixel.
TEST_F(PrevuPictures, FullFrameWritesNoPosition) {
    TiffPicture t = picture("empty");
    EXPECT_FALSE(t.hasPosition);
    EXPECT_EQ(t.covered(), 0);  // nothing drawn: every alpha 0
    DepthFile z;
    ASSERT_TRUE(readDepthFile(*dir_ / "empty.zfile", z));
    for (float d : z.depths) {
        ASSERT_EQ(d, 1e30f);
    }
}

TEST_F(PrevuPictures, PictureTooLargeIsReportedAndSkipped) {
    // The shared run still exits with status 0 (checked in SetUp), so the huge frame is only
    // reported, and the frames after it are still written.
    EXPECT_NE(run_->err.find("a picture of 100000 x 100000 pixels cannot be drawn here"),
              std::string::npos)
        << run_->err;
    EXPECT_FALSE(fs::exists(*dir_ / "huge.tif"));
}

// The plane at depth 4 spans x from −10 to 0, the left half of the 64 × 32 view, so columns 10 and
// 20 hit it and column 50 sees nothing (depth 1e30, alpha 0).
TEST_F(PrevuPictures, DepthFileHoldsCameraDepths) {
    DepthFile z;
    ASSERT_TRUE(readDepthFile(*dir_ / "depth.zfile", z));
    EXPECT_EQ(z.magic, 0x2f0867abu);
    EXPECT_EQ(z.width, 64);
    EXPECT_EQ(z.height, 32);
    EXPECT_NEAR(z.at(10, 16), 4.0f, 0.01f);
    EXPECT_NEAR(z.at(20, 3), 4.0f, 0.01f);
    EXPECT_EQ(z.at(50, 16), 1e30f);
    // The camera is the identity: world-to-camera is the identity matrix.
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 × 4 matrix stored as 16 floats.
        EXPECT_EQ(z.worldToCamera[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    TiffPicture t = picture("depth");
    ASSERT_EQ(t.width, 64);
    EXPECT_EQ(t.at(50, 16)[3], 0);
    EXPECT_EQ(t.at(10, 16)[3], 255);
}

// The display name "v1.2/picture" has no extension of its own; the dot in the folder name must not
// be taken as one, so the depth file is "picture.zfile" next to the picture.
TEST(PrevuProgram, DepthFileNameReplacesOnlyTheLastExtension) {
    fs::path dir = freshDir("zname");
    fs::create_directories(dir / "v1.2");
    writeText(dir / "scene.rib", scene("v1.2/picture", ORTHO_HEADER, ""));
    RunResult r = runPrevu(dir, {"-nowait", "-dumprgbaz", "scene.rib"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "v1.2" / "picture"));
    EXPECT_TRUE(fs::exists(dir / "v1.2" / "picture.zfile"));
}

TEST(PrevuProgram, UsageText) {
    fs::path dir = freshDir("usage");
    // The scene name after -h is not read; the help goes to stdout with status 0.
    RunResult help = runPrevu(dir, {"-h", "ignored.rib"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 matches only at the very start, so this checks that the output begins
    // with these two lines.
    EXPECT_EQ(help.out.rfind("prevu - Polygon preview for RIB files\n"
                             "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n",
                             0),
              0u)
        << help.out;
    EXPECT_NE(help.out.find("Usage: prevu [options] file1 ... fileN\n   options:\n"
                            "\t    -res x y           Specify image resolution\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("\t    -fc command        Execute shell command at every FrameEnd\n\n"),
              std::string::npos);
    // -sketch is accepted (see OptionEffects) but must not appear in the usage text.
    EXPECT_EQ(help.out.find("-sketch"), std::string::npos);
    // -help must print exactly what -h prints.
    EXPECT_EQ(runPrevu(dir, {"-help"}).out, help.out);

    // An option without its arguments (one too few): a message and the usage text, status 1.
    const struct {
        const char* option;
        int arguments;
    } OPTIONS[] = {{"-res", 2}, {"-pos", 2}, {"-crop", 4}, {"-frames", 2}, {"-sync", 1},
                   {"-rd", 1}};
    for (const auto& o : OPTIONS) {
        std::vector<std::string> args = {"-nowait", o.option};
        // Pushes arguments − 1 values; for example, -crop (4) gets three, so each option is one
        // argument short.
        for (int k = 1; k < o.arguments; ++k) args.push_back("1");
        RunResult r = runPrevu(dir, args);
        EXPECT_EQ(r.status, 1) << o.option;
        EXPECT_NE(r.err.find(std::string("option \"") + o.option + "\" needs more arguments"),
                  std::string::npos);
        EXPECT_NE(r.err.find("Usage: prevu"), std::string::npos);
    }
    // -fc takes a command string, so it is checked on its own with no argument at all.
    RunResult bare = runPrevu(dir, {"-nowait", "-fc"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find("option \"-fc\" needs more arguments"), std::string::npos);
}

// Each option's visible effect on a small scene, one row per option.
TEST(PrevuProgram, OptionEffects) {
    const std::string world = "Color [1 1 1]\nSphere 0.5 -0.5 0.5 360\n";
    // Display and the header sit before the frames, so all three frames write out.tif; only frame
    // 1 draws the sphere, and frames 2 and 3 are empty.
    const std::string frames =
        "Display \"out.tif\" \"file\" \"rgba\"\n" + std::string(ORTHO_HEADER) +
        "FrameBegin 1\nWorldBegin\nSphere 0.5 -0.5 0.5 360\nWorldEnd\nFrameEnd\n"
        "FrameBegin 2\nWorldBegin\nWorldEnd\nFrameEnd\n"
        "FrameBegin 3\nWorldBegin\nWorldEnd\nFrameEnd\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string rib;
        std::function<void(const Dumped&)> check;
    };
    const std::string plain = scene("out.tif", ORTHO_HEADER, world);
    // Each case prepends its own options to -nowait -dumprgba and checks the out.tif and output of
    // its own run.
    const Case cases[] = {
        {"res-stats", {"-res", "40", "30", "-stats"}, scene("out.tif", "", world),
         [](const Dumped& d) {
             EXPECT_EQ(d.picture.width, 40);
             EXPECT_EQ(d.picture.height, 30);
             // No -rd and no ORTHO_HEADER here; 16 × 8 = 128 polygons, matching the sphere case of
             // PrimitivesAsPolygons.
             EXPECT_NE(d.run.out.find("Geometry:\n    Total GL polygons: 128\n"),
                       std::string::npos)
                 << d.run.out;
         }},
        {"crop-stat-rd", {"-crop", "0", "0.5", "0", "1", "-stat", "-rd", "0.1"}, plain,
         [](const Dumped& d) {
             // The crop 0–0.5 by 0–1 of 200 × 200 keeps 100 × 200 pixels; -stat is accepted as
             // well as -stats.
             EXPECT_EQ(d.picture.width, 100);
             EXPECT_EQ(d.picture.height, 200);
             // Level 1: 2 x 1 cells.
             EXPECT_NE(d.run.out.find("Total GL polygons: 2\n"), std::string::npos);
         }},
        {"lines", {"-lines"}, plain,
         [](const Dumped& d) {
             // Dark grey background; the outline is drawn, the disk's middle is empty.
             EXPECT_NEAR(d.picture.at(5, 5)[0], 0.1 * 255, 1);
             // A filled disk would cover about 7854 pixels; an outline covers far fewer, but more
             // than 50.
             EXPECT_LT(d.picture.covered(), 2000);
             EXPECT_GT(d.picture.covered(), 50);
         }},
        {"sketch", {"-sketch"}, plain,
         [](const Dumped& d) { EXPECT_EQ(d.picture.at(5, 5)[0], 255); }},
        {"frames-fc", {"-frames", "1", "2", "-fc", "echo frame >> fc.log"}, frames,
         // Frames with index 1 and 2 are read; the last picture (empty) stays.
         [](const Dumped& d) {
             // After -frames 1 2 the picture left is an empty one, and the -fc command ran once
             // per frame read, giving two lines.
             EXPECT_EQ(d.picture.covered(), 0);
             EXPECT_EQ(readText(d.dir / "fc.log"), "frame\nframe\n");
         }},
        {"frames-first", {"-frames", "0", "0", "-offscreen", "-1buffer", "-v"}, frames,
         [](const Dumped& d) { EXPECT_GT(d.picture.covered(), 5000); }},
        {"debug-pos", {"-debug", "-pos", "10", "20"}, plain,
         [](const Dumped& d) {
             // No "Unknown" in stderr means -debug and -pos were both taken as options.
             EXPECT_EQ(d.run.err.find("Unknown"), std::string::npos);
             EXPECT_GT(d.picture.covered(), 5000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // -nowait and -dumprgba go first for every case; dump appends scene.rib last.
        args.insert(args.begin(), {"-nowait", "-dumprgba"});
        Dumped d = dump(std::string("option-") + c.name, c.rib, args);
        EXPECT_EQ(d.run.status, 0) << d.run.err;
        ASSERT_TRUE(d.read) << d.run.err;
        c.check(d);
    }
}

TEST(PrevuProgram, SyncPacesFrames) {
    std::string rib = "Display \"out.tif\" \"file\" \"rgba\"\n";
    for (int f = 1; f <= 4; ++f) {
        rib += "FrameBegin " + std::to_string(f) + "\nWorldBegin\nWorldEnd\nFrameEnd\n";
    }
    fs::path dir = freshDir("sync");
    writeText(dir / "scene.rib", rib);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = runPrevu(dir, {"-nowait", "-dumprgba", "-sync", "10", "-fc",
                                 "echo x >> fc.log", "scene.rib"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    // Four frames at 10 per second start 0.1 s apart, the first after one period.
    EXPECT_GE(seconds, 0.39);
    EXPECT_EQ(readText(dir / "fc.log"), "x\nx\nx\nx\n");
}

TEST(PrevuProgram, NoDisplayReadsTheSceneAndSaysSoOnce) {
    fs::path dir = freshDir("nodisplay");
    writeText(dir / "scene.rib",
              "FrameBegin 1\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\nFrameEnd\n"
              "FrameBegin 2\nWorldBegin\nSphere 1 -1 1 360\nWorldEnd\nFrameEnd\n");
    // No -dumprgba and no DISPLAY, with a 30 s watchdog, so a hang reads as status −1 rather than
    // stalling the suite.
    RunResult r = runPrevu(dir, {"scene.rib"}, {}, 30);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string message = "cannot open a window";
    const size_t at = r.err.find(message);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The message must appear only once even though two frames are read.
    EXPECT_EQ(r.err.find(message, at + 1), std::string::npos);
}

TEST(PrevuProgram, MessagesOfTheScene) {
    const std::string world =
        "ObjectBegin 1\nSphere 1 -1 1 360\nObjectEnd\n"
        "ObjectInstance 1\nObjectInstance 1\n"
        "NuPatch 2 2 [0 0 1 1] -1 1 2 2 [0 0 1 1] 0 1 \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n";
    Dumped d = dump("messages", scene("out.tif", ORTHO_HEADER, world), {"-nowait", "-dumprgba"});
    EXPECT_EQ(d.run.status, 0);
    const std::string instance = "ObjectInstance not supported in prevu";
    const size_t at = d.run.err.find(instance);
    ASSERT_NE(at, std::string::npos) << d.run.err;
    // Two ObjectInstance calls must give the warning only once.
    EXPECT_EQ(d.run.err.find(instance, at + 1), std::string::npos);
    EXPECT_NE(d.run.err.find("NuPatch min/max bad range (corrected)"), std::string::npos);
    EXPECT_NE(d.run.err.find("should be freeing windows bitmap here..."), std::string::npos);
    // The object's primitives are drawn as they arrive.
    ASSERT_TRUE(d.read);
    EXPECT_GT(d.picture.covered(), 1000);
}

TEST(PrevuProgram, RcFileFirstOptionsWinUnknownDashWordIsAFile) {
    fs::path dir = freshDir("rcfile");
    // The rc file is read from HOME, which runPrevu sets to the case's folder; its Display is what
    // writes out.tif, since the scene has none.
    writeText(dir / ".lumtracerc", "Format 30 20 1\nDisplay \"out.tif\" \"file\" \"rgba\"\n");
    writeText(dir / "scene.rib", "WorldBegin\nWorldEnd\n");
    // "-bogus" is no option: it is taken as the first file name (missing), then the scene is read.
    RunResult r =
        runPrevu(dir, {"-nowait", "-dumprgba", "-res", "12", "10", "-bogus", "scene.rib"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("-bogus"), std::string::npos) << r.err;
    TiffPicture t;
    ASSERT_TRUE(readTiff(dir / "out.tif", t));
    // -res 12 10 on the command line must win over the rc file's Format 30 20.
    EXPECT_EQ(t.width, 12);
    EXPECT_EQ(t.height, 10);
}

}  // namespace

namespace {

// Writes 4 × 4 control points spaced 0.3 apart from −0.45 to 0.45 in x and y at z = 1 (c = 0 gives
// −0.45, c = 3 gives 0.45), adding w = 1 when the token is "Pw".
std::string grid16(const char* token) {
    std::string s = std::string("\"") + token + "\" [";
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            s += std::to_string(c * 0.3 - 0.45) + " " + std::to_string(r * 0.3 - 0.45);
            s += std::string(" 1") + (std::string(token) == "Pw" ? " 1 " : " ");
        }
    }
    return s + "]";
}

// Gives n·n heights of 0.5 for a "Pz" mesh; the cases translate by −0.5 to centre the mesh on the
// screen.
std::string meshPz(int n) {
    std::string s = "\"Pz\" [";
    for (int i = 0; i < n * n; ++i) s += "0.5 ";
    return s + "]";
}

// How many GL polygons each primitive becomes, and that it is drawn at all.
TEST(PrevuProgram, PrimitivesAsPolygons) {
    const struct {
        const char* name;
        std::string world;
        long polygons;
    } CASES[] = {
        {"sphere", "Sphere 0.5 -0.5 0.5 360\n", 16 * 8},
        {"bicubic", "Patch \"bicubic\" " + grid16("P") + "\n", 16},
        {"bicubic-divisions",
         "Attribute \"divisions\" \"udivisions\" [10] \"vdivisions\" [10]\nPatch \"bicubic\" " +
             grid16("P") + "\n",
         100},
        {"bicubic-rational", "Patch \"bicubic\" " + grid16("Pw") + "\n", 16},
        {"bilinear", "Patch \"bilinear\" \"P\" [-.5 -.5 1 .5 -.5 1 -.5 .5 1 .5 .5 1]\n", 1},
        {"mesh-periodic",
         "Basis \"b-spline\" 1 \"b-spline\" 1\nTranslate -.5 -.5 0\n"
         "PatchMesh \"bicubic\" 12 \"periodic\" 12 \"periodic\" " + meshPz(12) + "\n",
         12 * 12 * 16},
        {"mesh-step3",
         "Translate -.5 -.5 0\nPatchMesh \"bicubic\" 7 \"nonperiodic\" 7 \"nonperiodic\" " +
             meshPz(7) + "\n",
         2 * 2 * 16},
        {"mesh-bilinear",
         "Translate -.5 -.5 0\nPatchMesh \"bilinear\" 3 \"nonperiodic\" 4 \"nonperiodic\" " +
             meshPz(4).substr(0, 6) + "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5]\n",
         2 * 3},
        {"nurbs",
         "NuPatch 3 3 [0 0 0 1 1 1] 0 1 2 2 [0 0 1 1] 0 1 \"Pw\" [-.5 -.5 1 1 0 -.5 1 1 .5 -.5 "
         "1 1 -.5 .5 1 1 0 .5 1 1 .5 .5 1 1]\n",
         2 * 2},
        {"torus", "Torus 0.4 0.1 0 360 360\n", 16 * 8},
        {"polygons",
         "PointsGeneralPolygons [2] [4 3] [0 1 2 3 4 5 6] \"P\" [-.5 -.5 1 .5 -.5 1 .5 .5 1 -.5 "
         ".5 1 -.1 -.1 1 .1 -.1 1 0 .1 1]\n"
         "GeneralPolygon [2 3] \"P\" [0 0 1 1 1 1 -.4 -.4 1 -.3 -.4 1 -.3 -.3 1]\n",
         2},
        {"subdivision",
         "SubdivisionMesh \"catmull-clark\" [4 4] [0 1 4 3 1 2 5 4] [] [] [] [] \"P\" [-.5 -.5 1 "
         "0 -.5 1 .5 -.5 1 -.5 .5 1 0 .5 1 .5 .5 1]\n",
         2},
    };
    // One run, one frame per case, each frame with a picture of its own; the polygon count
    // of the statistics grows over the run.
    fs::path dir = freshDir("primitives");
    // The header is written once before the frames and applies to all of them; each frame has its
    // own Display.
    std::string rib = ORTHO_HEADER;
    int frame = 0;
    for (const auto& c : CASES) {
        rib += "FrameBegin " + std::to_string(++frame) + "\nDisplay \"" + c.name +
               ".tif\" \"file\" \"rgba\"\nWorldBegin\n" + c.world + "WorldEnd\nFrameEnd\n";
    }
    writeText(dir / "scene.rib", rib);
    RunResult r = runPrevu(dir, {"-nowait", "-dumprgba", "-stats", "scene.rib"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string key = "Total GL polygons: ";
    size_t at = 0;
    long before = 0;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // The statistics total is cumulative over the run, so each case's count is the difference
        // from the previous total, found by searching forward from the last match.
        at = r.out.find(key, at);
        ASSERT_NE(at, std::string::npos) << r.out;
        at += key.size();
        const long total = std::atol(r.out.c_str() + at);
        EXPECT_EQ(total - before, c.polygons);
        before = total;
        TiffPicture t;
        ASSERT_TRUE(readTiff(dir / (std::string(c.name) + ".tif"), t));
        // More than 100 covered pixels shows the primitive was drawn, not just counted.
        EXPECT_GT(t.covered(), 100) << r.err;
    }
}

TEST(PrevuProgram, CurvesPointsAndProcedurals) {
    fs::path dir = freshDir("curves");
    // The archive's sphere of radius 0.2 (20 pixels) is drawn at the centre through the
    // DelayedReadArchive procedural.
    writeText(dir / "part.rib", "Sphere 0.2 -0.2 0.2 360\n");
    const std::string world =
        "Curves \"cubic\" [4] \"nonperiodic\" \"P\" [-.8 -.8 1 -.3 .8 1 .3 -.8 1 .8 .8 1] "
        "\"constantwidth\" [0.01]\n"
        "Curves \"linear\" [3] \"periodic\" \"P\" [-.9 .9 1 -.7 .9 1 -.8 .7 1]\n"
        "Points \"P\" [.6 -.6 1 .7 -.6 1] \"constantwidth\" [4]\n"
        "Procedural \"DelayedReadArchive\" [\"part.rib\"] [-.2 .2 -.2 .2 -.2 .2]\n"
        "Curves \"quadratic\" [4] \"nonperiodic\" \"P\" [0 0 1 0 0 1 0 0 1 0 0 1]\n";
    writeText(dir / "scene.rib", scene("out.tif", ORTHO_HEADER, world));
    RunResult r = runPrevu(dir, {"-nowait", "-dumprgba", "scene.rib"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The quadratic curve type is named in stderr, and the run still ends with status 0.
    EXPECT_NE(r.err.find("\"quadratic\""), std::string::npos) << r.err;  // refused, no crash
    TiffPicture t;
    ASSERT_TRUE(readTiff(dir / "out.tif", t));
    EXPECT_NE(t.at(100, 100)[3], 0);  // the procedural's sphere at the centre
    // x = 0.6, y = −0.6 maps to column (0.6+1)/0.01 = 160 and row (1+0.6)/0.01 = 160.
    EXPECT_NE(t.at(160, 160)[3], 0);  // a point (rows grow downwards: y = -0.6)
    // 0.9 · π · 20² ≈ 1131 pixels: most of the procedural sphere's disk plus the rest must be
    // covered.
    EXPECT_GT(t.covered(), 0.9 * M_PI * 20 * 20);
}

}  // namespace
