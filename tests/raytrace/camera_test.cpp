/*
 * primaryRay turns a pixel and a sample index into a camera ray. It reads the screen window,
 * clipping, lens and shutter from a CameraFrame, and the sub-pixel offsets from SampleTables
 * reached through CameraSampling. CameraFixture sets up a 2 x 2 pixel screen over [-1, 1]^2 under
 * a box filter, with nx x ny table samples per pixel. The tests check perspective and orthographic
 * rays, the bounds on jittered samples, focusing through a lens and times inside the shutter.
 */
#include "raytrace/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/ray.h"

namespace pavo::raytrace {
namespace {

// The weight is 1 inside a centred xw by yw box and 0 outside it.
float boxFilter(float x, float y, float xw, float yw) {
    return std::fabs(x) <= xw * 0.5f && std::fabs(y) <= yw * 0.5f ? 1.0f : 0.0f;
}

struct CameraFixture {
    CameraFixture(int nx, int ny) {
        bool jitter = true;
        tables.initFiltered(nx, ny, boxFilter, 1, 1, jitter);
        sampling.tables = &tables;
        // There is one time stratum per table sample, so the 3 x 3 fixture serves samples 0 to 8.
        sampling.timeStrata = tables.samplesPerPixel();
        sampling.jitter = jitter;
        camera.screenLeft = -1;
        camera.screenTop = 1;
        camera.pixelWidth = 1;  // a 2 x 2 image over [-1, 1]^2
        camera.pixelHeight = 1;
        camera.nearClip = 0.5f;
        camera.farClip = 100;
    }
    SampleTables tables;
    CameraSampling sampling;
    CameraFrame camera;
};

TEST(PrimaryRay, PerspectiveThroughPixelCentres) {
    CameraFixture f(1, 1);
    const struct {
        int x, y;
        float sx, sy;
    } CASES[] = {{0, 0, -0.5f, 0.5f}, {1, 0, 0.5f, 0.5f}, {1, 1, 0.5f, -0.5f}};
    for (const auto& c : CASES) {
        Ray ray;
        float X, Y;
        primaryRay(f.camera, f.sampling, ray, c.x, c.y, 0, X, Y);
        // With a single sample per pixel, the sample sits at the pixel centre.
        EXPECT_FLOAT_EQ(X, c.x + 0.5f);
        EXPECT_FLOAT_EQ(Y, c.y + 0.5f);
        const float len = std::sqrt(c.sx * c.sx + c.sy * c.sy + 1);
        EXPECT_NEAR(ray.direction[0], c.sx / len, 1e-6);
        EXPECT_NEAR(ray.direction[1], c.sy / len, 1e-6);
        EXPECT_NEAR(ray.direction[2], 1 / len, 1e-6);
        EXPECT_FLOAT_EQ(ray.origin[2], 0.0f);
        // Clipping distances are along the view axis.
        EXPECT_NEAR(ray.tmin, 0.5f * len, 1e-5);
        EXPECT_NEAR(ray.tmax, 100 * len, 1e-3);
        EXPECT_EQ(ray.depth, 0);
        EXPECT_EQ(ray.isCamera, 1);
        EXPECT_EQ(ray.hitObject, nullptr);
        EXPECT_GE(ray.sampleValue, 0.0f);
        EXPECT_LT(ray.sampleValue, 1.0f);
    }
}

TEST(PrimaryRay, OrthographicMovesTheOrigin) {
    CameraFixture f(1, 1);
    f.camera.orthographic = true;
    Ray ray;
    float X, Y;
    primaryRay(f.camera, f.sampling, ray, 1, 0, 0, X, Y);
    // Pixel (1, 0) centres at screen (0.5, 0.5). The orthographic ray starts there and points
    // straight down z.
    EXPECT_FLOAT_EQ(ray.origin[0], 0.5f);
    EXPECT_FLOAT_EQ(ray.origin[1], 0.5f);
    EXPECT_FLOAT_EQ(ray.direction[2], 1.0f);
}

TEST(PrimaryRay, JitteredSamplesStayInTheirPixelAndStrata) {
    CameraFixture f(3, 3);
    for (int seed = 0; seed < 20; ++seed) {
        f.sampling.pixelSeed = seed;
        for (int s = 0; s < 9; ++s) {
            Ray ray;
            float X, Y;
            primaryRay(f.camera, f.sampling, ray, 0, 1, s, X, Y);
            // Pixel (0, 1) covers X from 0 to 1 and Y from 1 to 2. Each of the 20 seeds must keep
            // every sample inside it.
            EXPECT_GE(X, 0.0f);
            EXPECT_LE(X, 1.0f);
            EXPECT_GE(Y, 1.0f);
            EXPECT_LE(Y, 2.0f);
            // Within the stratum of sample s's table offset, give or take one sub-stratum.
            EXPECT_NEAR(X - 0.5f, f.tables.jitterX(s), 1.0f / 3);
        }
    }
}

TEST(PrimaryRay, DepthOfFieldRaysMeetAtTheFocalPlane) {
    CameraFixture f(2, 2);
    f.camera.depthOfField = true;
    f.camera.focalDistance = 4;
    f.camera.lensRadius = 0.25f;
    f.sampling.jitter = false;
    for (int s = 0; s < 4; ++s) {
        Ray ray;
        float X, Y;
        primaryRay(f.camera, f.sampling, ray, 0, 0, s, X, Y);
        // The ray origin is drawn from the lens disc of radius 0.25.
        EXPECT_LE(std::hypot(ray.origin[0], ray.origin[1]), 0.25f + 1e-6f);
        // Where the ray meets the plane of focus, 4 x (screen point) along z.
        const float t = (4 * 1.0f - ray.origin[2]) / ray.direction[2];
        const float px = ray.origin[0] + t * ray.direction[0];
        const float py = ray.origin[1] + t * ray.direction[1];
        // Pixel coordinates are converted back to screen coordinates. The pinhole ray through the
        // screen point at z 1 would reach z 4 at four times that point.
        const float sx = -1 + X, sy = 1 - Y;
        EXPECT_NEAR(px, 4 * sx, 1e-4);
        EXPECT_NEAR(py, 4 * sy, 1e-4);
    }
}

TEST(PrimaryRay, MotionBlurTimesFallInTheShutter) {
    CameraFixture f(2, 2);
    f.camera.shutterOpen = 1;
    f.camera.shutterClose = 3;
    f.sampling.stratumWidth = 0.5f;
    for (int s = 0; s < 4; ++s) {
        Ray ray;
        float X, Y;
        primaryRay(f.camera, f.sampling, ray, 0, 0, s, X, Y);
        EXPECT_GE(ray.time, 1.0f);
        EXPECT_LE(ray.time, 3.0f);
    }
}

}  // namespace
}  // namespace pavo::raytrace
