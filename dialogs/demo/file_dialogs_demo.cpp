// mdialogs-demo: the file dialogs, starting in the current folder.
#include <cstdio>
#include <cstring>

#include "moravdialogs.h"

// 0 or 1 when the dialog ran, -100 when the name is none of these.
int runFileDialogs(const char* what) {
    MD_OPENFILENAME host;
    // Zeroing the record leaves every field not set below at zero or null.
    std::memset(&host, 0, sizeof host);
    host.lStructSize = sizeof host;
    host.lpstrInitialDir = ".";
    char path[260] = "";
    int result = -100;
    if (std::strcmp(what, "bitmapopen") == 0 || std::strcmp(what, "bitmapsave") == 0) {
        // Index 6 is 'o' in "bitmapopen" and 's' in "bitmapsave", so one test picks the mode.
        const int open = what[6] == 'o';
        // The path buffer starts as a filter pattern when opening and as a default name when
        // saving.
        std::snprintf(path, sizeof path, "%s", open ? "*.png" : "texture.bmp");
        result = getBitmapFileName(&host, open, path, sizeof path, nullptr, 0);
    } else if (std::strcmp(what, "modelopen") == 0) {
        std::snprintf(path, sizeof path, "*.mvm");
        result = getMoravOpenFileName(&host, 1, path, sizeof path, nullptr, 0);
    } else if (std::strcmp(what, "modelsave") == 0) {
        std::snprintf(path, sizeof path, "hull.mvm");
        int saveSmall = 0, second = 1;
        result = getMoravSaveFileName(&host, path, sizeof path, &saveSmall, &second, nullptr, 0, 0);
        std::printf("save small %d, second flag %d\n", saveSmall, second);
    } else {
        // -100 tells main to try the next group of dialogs.
        return -100;
    }
    // The path is printed only when the result is 1.
    std::printf("%s: %d \"%s\"\n", what, result, result == 1 ? path : "");
    return 0;
}
