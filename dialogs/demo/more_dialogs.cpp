// mdialogs-demo: the viewport, rebuild and hydrostatics dialogs with sample values.
#include <cstdio>
#include <cstring>

#include "moravdialogs.h"

namespace {

// Every camera pick returns the fixed point (10, -20, 5) and reports success.
int pickCamera(double p[3]) {
    p[0] = 10;
    p[1] = -20;
    p[2] = 5;
    std::printf("pickCamera\n");
    return 1;
}
// The first argument is ignored, and the target is always the origin.
int pickTarget(const double*, double p[3]) {
    p[0] = p[1] = p[2] = 0;
    std::printf("pickTarget\n");
    return 1;
}
void viewportHelp() { std::printf("help\n"); }

void rebuildPreview(REBUILD_DLG* r) {
    std::printf("preview: %d points, degree %d\n", r->pointCount, r->degree);
}

class DemoHydro : public CMvHydroStaticDlg {
public:
    void PrintReport() override {
        printf("Hydrostatics of the sample hull\n\n");
        printf("Displacement,%.1f,t\nDraft,%.2f,m\nWaterplane area,%.1f,m2\n", 1234.5, 2.75, 310.2);
    }
    // The caller's buffer must hold at least 260 bytes, because that is the limit written here.
    void GetDefaultFileName(char* buffer) override { std::snprintf(buffer, 260, "/tmp/Untitled.csv"); }
    // Keeps the rectangle in the inherited savedWindowRect.
    void SaveWindowRect(MD_RECT rect) override { savedWindowRect = rect; }
    void SaveReport(const char* path) override { std::printf("SaveReport: %s\n", path); }
    void DisplayHelp() override { std::printf("help\n"); }
};

}  // namespace

// 0 or 1 when the dialog ran, -100 when the name is none of these.
int runMoreDialogs(const char* what) {
    if (std::strcmp(what, "viewport") == 0) {
        VIEWPORTPROP_DLG r;
        // Zeroing first leaves every field the init call does not set at zero.
        std::memset(&r, 0, sizeof r);
        const int size[2] = {800, 600};
        const double camera[3] = {100, -100, 60}, target[3] = {0, 0, 0};
        mdInitVPortPropDlg(&r, 1, 2, size, "/home/user/pictures/sky.bmp", "Perspective", 0.24,
                           camera, target, viewportHelp, pickCamera, pickTarget);
        const int result = mdViewPortPropDlg(&r);
        // Only the title and lens factor are read back after the dialog.
        std::printf("mdViewPortPropDlg: %d, title \"%s\", lens factor %g\n", result, r.title,
                    r.lensFactor);
        return result < 0 ? 1 : 0;
    }
    if (std::strcmp(what, "rebuildsurf") == 0) {
        REBUILD_DLG r;
        // Only the surface fields are set, so the curve counts and degree stay zero.
        std::memset(&r, 0, sizeof r);
        r.preview = rebuildPreview;
        r.surfaceCount = 1;
        r.pointCountU = 6;
        r.pointCountV = 4;
        r.degreeU = r.degreeV = 3;
        // The current shape, 24 by 9 points, differs from the requested 6 by 4, so the dialog
        // starts with both.
        r.currentPointsU = 24;
        r.currentPointsV = 9;
        r.currentDegreeU = r.currentDegreeV = 3;
        const int result = mdVamoDlg(&r);
        std::printf("mdVamoDlg: %d, %d x %d points, degrees %d, %d\n", result, r.pointCountU,
                    r.pointCountV, r.degreeU, r.degreeV);
        return 0;
    }
    if (std::strcmp(what, "rebuild") == 0) {
        REBUILD_DLG r;
        std::memset(&r, 0, sizeof r);
        // Only the curve fields are set, so the surface counts and degrees stay zero.
        r.preview = rebuildPreview;
        r.curveCount = 1;
        r.pointCount = 8;
        r.degree = 3;
        r.currentPointsU = 12;
        r.currentDegreeU = 3;
        const int result = mdVamoDlg(&r);
        std::printf("mdVamoDlg: %d, %d points, degree %d\n", result, r.pointCount, r.degree);
        return 0;
    }
    if (std::strcmp(what, "hydrostatics") == 0) {
        DemoHydro host;
        const int result = host.DoModal(nullptr);
        std::printf("DoModal: %d\n", result);
        return result < 0 ? 1 : 0;
    }
    // -100 hands the name on to the next runner in main.
    return -100;
}
