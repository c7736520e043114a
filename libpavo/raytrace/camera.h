#pragma once
// Camera rays: where sample s of pixel (x, y) lands on the screen and the ray through it, with
// stratified shutter times, sub-pixel jitter and depth of field.

#include <cstdint>
#include <functional>

#include "raytrace/sampling.h"

namespace pavo::geometry {
struct Ray;
}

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
// pixels) goes to screenX, screenY.
void primaryRay(const CameraFrame& camera, CameraSampling& sampling, Ray& ray, int x, int y, int s,
                float& screenX, float& screenY);

}  // namespace pavo::raytrace
