// End to end: lumtrace renders scenes whose objects come from delayed archives and from a
// helper program, and must write the same pixels as for the same objects written inline.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using pavo::testsupport::ProgramResult;
using pavo::testsupport::runProgram;

#if defined(PAVO_LUMTRACE_PATH) && defined(PAVO_RIBGEN_PATH)

// Each frame is 48 x 32 pixels with one sample each and a box filter, so every pixel comes from a
// single ray, and values are quantized to 0 to 255. The floatdump output is what render reads
// back.
const char* const HEADER =
    "Format 48 32 1\n"
    "PixelSamples 1 1\n"
    "PixelFilter \"box\" 1 1\n"
    "Quantize \"rgba\" 255 0 255 0\n"
    "Display \"out\" \"floatdump\" \"rgba\"\n"
    "Projection \"perspective\" \"fov\" 60\n"
    "Translate 0 0 12\n"
    "WorldBegin\n"
    "LightSource \"pointlight\" 1 \"from\" [2 6 -6] \"intensity\" 80\n"
    "Surface \"matte\"\n"
    "Polygon \"P\" [-30 -3 -30  30 -3 -30  30 -3 30  -30 -3 30]\n";

// A grid of small spheres, and a procedural inside the archive that reads a second one.
std::string gridArchive(int n, const char* nested) {
    // For n = 6 the sphere centres run from 0 to 3.5 in x and y, so the spheres reach -0.3 to 3.8,
    // which is the bound given for grid.rib.
    std::string rib;
    char line[160];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // 160 characters hold one sphere's block, since %g keeps each coordinate short.
            std::snprintf(line, sizeof line,
                          "AttributeBegin\nTranslate %g %g 0\nSphere 0.3 -0.3 0.3 360\n"
                          "AttributeEnd\n",
                          0.7 * i, 0.7 * j);
            rib += line;
        }
    }
    // The nested request goes inside the same archive after the spheres, so it is expanded only
    // when grid.rib itself is.
    if (nested) {
        rib += nested;
    }
    return rib;
}

// What the helper answers to "<detail> 8 -3 0 0 0.8 0.3".
std::string programRow() {
    // Eight spheres of radius 0.3 at x = -3 + 0.8 i, from -3 to 2.6, written out inline to compare
    // with what the helper program produces.
    std::string rib;
    char line[160];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line,
                      "AttributeBegin\nTranslate %g %g %g\nSphere %g %g %g 360\nAttributeEnd\n",
                      -3 + i * 0.8, 0.0, 0.0, 0.3, -0.3, 0.3);
        rib += line;
    }
    return rib;
}

class ProceduralScene : public ::testing::Test {
  protected:
    void write(const std::string& name, const std::string& text) { scratch_.write(name, text); }

    // The pixel values (r g b a per pixel, row by row) of the floatdump a scene renders to.
    std::vector<float> render(const std::string& scene) {
        // Each render overwrites scene.rib, so renders run one after another in the same folder.
        write("scene.rib", scene);
        ProgramResult r = runProgram(PAVO_LUMTRACE_PATH, dir_, {"scene.rib"});
        EXPECT_EQ(r.status, 0) << r.err;
        lastErr_ = r.err;
        // The values printed between the line after "Rendering" and "Done computing" are the
        // pixels.
        const size_t head = r.out.find("Rendering");
        const size_t end = r.out.find("Done computing");
        std::vector<float> values;
        if (head == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << r.out << r.err;
            return values;
        }
        std::istringstream in(r.out.substr(r.out.find('\n', head) + 1, end));
        float v;
        // Reading stops at the first word that is not a number.
        while (in >> v) {
            values.push_back(v);
        }
        // 48 x 32 pixels of 4 channels each makes 6144 values.
        EXPECT_EQ(values.size(), 48u * 32u * 4u);
        return values;
    }

    pavo::testsupport::ScratchDir scratch_;
    // Declared after scratch_, so it is initialised from a folder that already exists.
    const fs::path dir_{scratch_.path()};
    std::string lastErr_;
};

TEST_F(ProceduralScene, DelayedArchivesAndAProgramRenderLikeInlineObjects) {
    const std::string inner = gridArchive(2, nullptr);
    // The inner 2 x 2 grid spans -0.3 to 1.0 and is moved down by 1.5, so the grid's y bound
    // starts at -1.8.
    const std::string nestedRequest =
        "AttributeBegin\nTranslate 0 -1.5 0\n"
        "Procedural \"DelayedReadArchive\" [\"inner.rib\"] [-0.3 1 -0.3 1 -0.3 0.3]\n"
        "AttributeEnd\n";
    const std::string nestedInline =
        "AttributeBegin\nTranslate 0 -1.5 0\n" + inner + "AttributeEnd\n";
    write("inner.rib", inner);
    write("grid.rib", gridArchive(6, nestedRequest.c_str()));

    const std::string gridPlacement = "AttributeBegin\nTranslate -4 -1 2\nColor [1 0.6 0.4]\n";
    const std::string rowPlacement = "AttributeBegin\nTranslate 1 2 0\nColor [0.4 0.7 1]\n";
    const std::string deferred =
        std::string(HEADER) + gridPlacement +
        "Procedural \"DelayedReadArchive\" [\"grid.rib\"] [-0.3 3.8 -1.8 3.8 -0.3 0.3]\n"
        "AttributeEnd\n" +
        rowPlacement + "Procedural \"RunProgram\" [\"" + PAVO_RIBGEN_PATH +
        "\" \"8 -3 0 0 0.8 0.3\"] [-3.3 3.0 -0.3 0.3 -0.3 0.3]\nAttributeEnd\nWorldEnd\n";
    // The objects appear in the same order as the deferred scene expands them: grid, nested grid,
    // then the row.
    const std::string inlined = std::string(HEADER) + gridPlacement + gridArchive(6, nullptr) +
                                nestedInline + "AttributeEnd\n" + rowPlacement + programRow() +
                                "AttributeEnd\nWorldEnd\n";

    const std::vector<float> expected = render(inlined);
    // "rror" matches both "Error" and "error".
    EXPECT_EQ(lastErr_.find("rror"), std::string::npos) << lastErr_;
    const std::vector<float> got = render(deferred);
    EXPECT_EQ(lastErr_.find("rror"), std::string::npos) << lastErr_;
    ASSERT_EQ(got.size(), expected.size());
    size_t differing = 0, spheres = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // Floats are compared exactly, so expanding a procedural must give the very same pixels as
        // writing its objects inline.
        differing += got[i] != expected[i];
    }
    EXPECT_EQ(differing, 0u);
    // The spheres are there and lit: pixels of each colour, brighter than a dim floor.
    for (size_t p = 0; p + 3 < expected.size(); p += 4) {
        const float r = expected[p], b = expected[p + 2];
        spheres += (r > 1.4f * b && r > 20) || (b > 1.4f * r && b > 20);
    }
    EXPECT_GT(spheres, 40u);
}

// A procedural that makes nothing is reported when a ray first reaches it, and the frame
// still renders.
TEST_F(ProceduralScene, MissingArchiveAndFailingProgramAreReported) {
    // Both procedurals sit in front of the camera, so rays reach them and each failure is
    // reported.
    const std::string scene =
        std::string(HEADER) +
        "Procedural \"DelayedReadArchive\" [\"absent.rib\"] [-2 2 -2 2 -2 2]\n"
        "Procedural \"RunProgram\" [\"/nonexistent/generator\" \"x\"] [-2 2 -2 2 -2 2]\n"
        "WorldEnd\n";
    const std::vector<float> pixels = render(scene);
    // The frame still parses into pixels even though neither procedural makes anything.
    EXPECT_FALSE(pixels.empty());
    EXPECT_NE(lastErr_.find("absent.rib"), std::string::npos) << lastErr_;
    EXPECT_NE(lastErr_.find("RiProcRunProgram could not run program \"/nonexistent/generator\""),
              std::string::npos)
        << lastErr_;
}

#endif

}  // namespace
