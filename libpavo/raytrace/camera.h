#pragma once
// Camera rays: where sample s of pixel (x, y) lands on the screen and the ray through it, with
// stratified shutter times, sub-pixel jitter and depth of field.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "geometry/random.h"
#include "geometry/ray.h"
#include "raytrace/sampling.h"

namespace pavo::raytrace {

using geometry::Ray;

// The camera as the option record's set-up leaves it (world space).
struct CameraFrame {
    float position[3] = {0, 0, 0};
    float zAxis[3] = {0, 0, 1};
    float xAxis[3] = {1, 0, 0};
    float yAxis[3] = {0, 1, 0};
    bool orthographic = false;
    float screenLeft = -1, screenTop = 1;
    float pixelWidth = 1, pixelHeight = 1;  // screen-window units per pixel
    float nearClip = 1e-6f, farClip = 1e38f;
    bool depthOfField = false;
    float focalDistance = 1, lensRadius = 0;
    float shutterOpen = 0, shutterClose = 0;
    // A moving camera: the frame at a time (position and the three axes, unnormalised).
    std::function<void(float time, float position[3], float z[3], float x[3], float y[3])> frameAt;
};

// Per-frame sampling state of the camera rays.
struct CameraSampling {
    SampleTables* tables = nullptr;
    int timeStrata = 1;
    float stratumWidth = 0;
    int32_t pixelSeed = 0;
    bool jitter = true;
};

// Builds the camera ray of sample s of pixel (x, y); the screen position of the sample (in
// pixels) goes to screenX, screenY. Inline: it runs for every sample, and the caller's ray
// defaults it overwrites need not be stored first.
[[gnu::always_inline]] inline void primaryRay(const CameraFrame& camera, CameraSampling& sampling,
                                              Ray& ray, int x, int y, int s, float& screenX,
                                              float& screenY) {
    SampleTables& tables = *sampling.tables;
    const int strata = std::max(sampling.timeStrata, 1);

    float time = camera.shutterOpen;
    if (camera.shutterClose != camera.shutterOpen) {
        time += (float(permutedIndex(s, strata, sampling.pixelSeed + 3)) + randomUniform()) *
                sampling.stratumWidth;
    }

    float X = float(x) + 0.5f;
    float Y = float(y) + 0.5f;
    if (tables.adaptive()) {
        float jx, jy;
        tables.nextAdaptiveJitter(jx, jy);
        X += jx;
        Y += jy;
    } else {
        X += tables.jitterX(s);
        Y += tables.jitterY(s);
        if (sampling.jitter) {
            const int nx = tables.xSamples();
            const int ny = tables.ySamples();
            const int sx = tables.stratumX(s);
            const int sy = tables.stratumY(s);
            const int k1 = permutedIndex(sy, ny, sampling.pixelSeed + sx + 15);
            const int k2 = permutedIndex(sx, nx, sampling.pixelSeed + sy + 30);
            X += ((float(k1) + 0.5f) / float(ny) - 0.5f) / float(nx);
            Y += ((float(k2) + 0.5f) / float(nx) - 0.5f) / float(ny);
            const float cell = 1.0f / float(nx * ny);
            X += (randomUniform() - 0.5f) * cell;
            Y += (randomUniform() - 0.5f) * cell;
        }
    }
    screenX = X;
    screenY = Y;

    // The still camera's frame is read in place; a moving one is made for the sample's time.
    const float* position = camera.position;
    const float* zAxis = camera.zAxis;
    const float* xAxis = camera.xAxis;
    const float* yAxis = camera.yAxis;
    float moved[4][3];
    if (camera.frameAt) {
        vecCopy(moved[0], camera.position);
        vecCopy(moved[1], camera.zAxis);
        vecCopy(moved[2], camera.xAxis);
        vecCopy(moved[3], camera.yAxis);
        camera.frameAt(time, moved[0], moved[1], moved[2], moved[3]);
        vecNormalize(moved[1]);
        if (!camera.orthographic) {
            vecNormalize(moved[2]);
            vecNormalize(moved[3]);
        }
        position = moved[0];
        zAxis = moved[1];
        xAxis = moved[2];
        yAxis = moved[3];
    }

    const float sx = camera.screenLeft + X * camera.pixelWidth;
    const float sy = camera.screenTop - Y * camera.pixelHeight;
    float origin[3], direction[3];
    for (int c = 0; c < 3; ++c) {
        if (camera.orthographic) {
            origin[c] = position[c] + sx * xAxis[c] + sy * yAxis[c];
            direction[c] = zAxis[c];
        } else {
            origin[c] = position[c];
            direction[c] = zAxis[c] + sx * xAxis[c] + sy * yAxis[c];
        }
    }
    if (camera.depthOfField) {
        float focal[3];
        for (int c = 0; c < 3; ++c) {
            focal[c] = origin[c] + camera.focalDistance * direction[c];
        }
        float lx, ly;
        diskSample(s, strata, sampling.pixelSeed + 21, &lx, &ly);
        lx *= camera.lensRadius;
        ly *= camera.lensRadius;
        for (int c = 0; c < 3; ++c) {
            origin[c] += lx * xAxis[c] + ly * yAxis[c];
            direction[c] = focal[c] - origin[c];
        }
    }
    vecNormalize(direction);
    vecCopy(ray.origin, origin);
    vecCopy(ray.direction, direction);
    ray.time = time;
    float along = geometry::dot3(direction, zAxis);
    if (std::fabs(along) < 1e-12f) {
        along = 1e-12f;
    }
    ray.tmin = camera.nearClip / along;
    ray.tmax = camera.farClip / along;
    ray.sampleValue = (float(permutedIndex(s, strata, sampling.pixelSeed + 18)) + randomUniform()) /
                      float(strata);
    ray.depth = 0;
    ray.indirectLevel = 0;
    ray.weight = 1;
    ray.distanceScale = 1;
    ray.incidentOffset = 0;
    ray.isCamera = 1;
    ray.shadowFlag = 0;
    for (int c = 0; c < 3; ++c) {
        ray.colour[c] = 0;
        ray.opacity[c] = 0;
    }
    ray.alpha = 0;
    ray.hitDepth = 1e30f;
    ray.hitObject = nullptr;
    ray.reuseShading = 0;
}

}  // namespace pavo::raytrace
