// Initialisation of the boundary records and the system-layer test.
#include "moravdialogs.h"

#include <strings.h>

#include <cstring>

#include "objprop_report.h"

namespace {

// Copies at most size - 1 bytes of src and always ends with NUL; null copies "".
void copyBounded(char* dst, size_t size, const char* src) {
    // Takes at most size - 1 bytes and stops at the first NUL, so the terminator always fits. With
    // size 4 and "abcdef", n is 3 and dst becomes "abc"; a null src gives n = 0 and an empty
    // string.
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

extern "C" {

// Returns 0 for a null record and 1 otherwise. On success it sets every listed field: pointers and
// callbacks to null, the window rectangle to zero, sortOrder to -1, and all five filter flags and
// reserved to 1.
MD_API int mdInitLayerDlgDll(LAYERDLG_DLL* record) {
    if (!record)
        return 0;
    record->layerList = nullptr;
    record->sortOrder = -1;
    record->showMode = 0;
    record->selectOnOpen = 0;
    record->chooseColor = nullptr;
    record->applyChanges = nullptr;
    record->windowLeft = 0;
    record->windowTop = 0;
    record->windowWidth = 0;
    record->windowHeight = 0;
    record->palette = nullptr;
    record->growList = nullptr;
    record->onQueryNewPalette = nullptr;
    record->remapLayers = nullptr;
    record->helpEnabled = 0;
    record->filterText[0] = '\0';  // the rest of the text is left as it was
    record->filterOn = 1;
    record->filterOff = 1;
    record->filterLocked = 1;
    record->filterWithObjects = 1;
    record->filterEmpty = 1;
    record->showHelp = nullptr;
    record->newLayerColor = 0;
    record->reserved = 1;
    record->applyEnabled = 0;
    return 1;
}

// Matches the whole name without regard to case, so "hidden" and "LOCKED" both give 1; null and
// every other name give 0. The layer dialog uses this to keep these two layers out of its first
// listing.
MD_API int mdIsSystemLayer(const char* name) {
    if (!name)
        return 0;
    return strcasecmp(name, "Hidden") == 0 || strcasecmp(name, "Locked") == 0 ? 1 : 0;
}

MD_API int mdInitObjPropDlg(
    MD_OBJPROP_DLG* record, int objectCount, LAYERLIST_DLL* layerList, int currentLayer,
    int (*applyChanges)(MD_OBJPROP_DLG*),
    void (*matchProperties)(MD_OBJPROP_DLG*, int, int, int, int, int, int, int, int),
    MD_HPALETTE palette, void (*onQueryNewPalette)(MD_HWND),
    int (*chooseColor)(MD_HWND, unsigned char*, unsigned char*, unsigned char*),
    void (*infoHelp)(void), void (*infoFill)(void), void (*showHelp)(int, int),
    int (*browse)(int, int, MD_HWND, int, char*), int colorValid, MD_COLORREF renderColor,
    const char* name, const char* texture, const char* bump, int transparency, int highlight,
    int isoparmsApplicable, int isoparmDensity, int spotlightHardness, int noMaterial) {
    // Every check comes before the first write, so a 0 return leaves the record untouched.
    // palette, onQueryNewPalette, infoFill, showHelp and browse may be null.
    if (!record || objectCount < 1 || !layerList || !applyChanges || !matchProperties ||
        !chooseColor || !infoHelp)
        return 0;
    record->objectCount = objectCount;
    record->layerList = layerList;
    record->currentLayer = currentLayer;
    record->applyChanges = applyChanges;
    record->matchProperties = matchProperties;
    record->palette = palette;
    record->onQueryNewPalette = onQueryNewPalette;
    record->chooseColor = chooseColor;
    record->infoHelp = infoHelp;
    record->infoFill = infoFill;
    record->showHelp = showHelp;
    record->browse = browse;
    record->colorValid = colorValid;
    record->renderColor = renderColor;
    // Each string is cut to fit its array less one byte and is always terminated; a null argument
    // stores an empty string.
    copyBounded(record->name, sizeof record->name, name);
    copyBounded(record->texture, sizeof record->texture, texture);
    copyBounded(record->bump, sizeof record->bump, bump);
    record->transparency = transparency;
    record->highlight = highlight;
    record->isoparmsApplicable = isoparmsApplicable;
    record->isoparmDensity = isoparmDensity;
    record->spotlightHardness = spotlightHardness;
    record->noMaterial = noMaterial;
    // On success the record always carries the library's reporter and valid = 1, whatever the
    // caller passed.
    record->report = &pavo::dialogs::reportPrintf;
    record->reserved = 0;
    record->valid = 1;
    return 1;
}

MD_API int mdInitVPortPropDlg(VIEWPORTPROP_DLG* record, int hostData, int projection,
                              const int* size, const char* backgroundBitmap, const char* title,
                              double lensFactor, const double* camera, const double* target,
                              void (*showHelp)(void), int (*pickCamera)(double*),
                              int (*pickTarget)(const double*, double*)) {
    // hostData must be non-zero, and both points and all three callbacks must be present. size,
    // backgroundBitmap and title may be null. A 0 return leaves the record untouched.
    if (!record || !hostData || !camera || !target || !showHelp || !pickCamera || !pickTarget)
        return 0;
    record->hostData = hostData;
    record->projection = projection;
    // A null size gives a 0 x 0 viewport; otherwise size must hold at least two ints.
    record->viewportWidth = size ? size[0] : 0;
    record->viewportHeight = size ? size[1] : 0;
    // The whole buffers are cleared first, so an empty or null string leaves them all NUL, and no
    // stale bytes follow a shorter name.
    std::memset(record->backgroundBitmap, 0, sizeof record->backgroundBitmap);
    std::memset(record->title, 0, sizeof record->title);
    if (backgroundBitmap && *backgroundBitmap)
        copyBounded(record->backgroundBitmap, sizeof record->backgroundBitmap, backgroundBitmap);
    if (title && *title)
        copyBounded(record->title, sizeof record->title, title);
    record->lensFactor = lensFactor;
    // Copies as many doubles as the record's arrays hold, so camera and target must point to at
    // least that many.
    std::memcpy(record->camera, camera, sizeof record->camera);
    std::memcpy(record->target, target, sizeof record->target);
    record->showHelp = showHelp;
    record->pickCamera = pickCamera;
    record->pickTarget = pickTarget;
    // mdViewPortPropDlg refuses any record whose valid is not exactly 1.
    record->valid = 1;
    return 1;
}

}  // extern "C"
