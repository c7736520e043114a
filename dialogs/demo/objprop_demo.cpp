// mdialogs-demo objprop: the Object Properties sheet on two selected objects whose texture,
// highlight and isoparm density differ.
#include <cstdio>
#include <cstring>
#include <vector>

#include "moravdialogs.h"

namespace {

// infoFill takes no arguments, so it reaches the record and its report function through this
// global.
MD_OBJPROP_DLG g_record;
std::vector<LAYERITEM_DLL> g_layers;
LAYERLIST_DLL g_layerList;

// There are six layers here, and index 2 is Deck.
const struct {
    const char* name;
    unsigned char r, g, b;
} LAYERS[] = {{"Default", 0, 0, 0},    {"Hull", 200, 30, 30},  {"Deck", 30, 140, 30},
              {"Frames", 30, 30, 200}, {"Hidden", 90, 90, 90}, {"Notes", 0, 160, 160}};

void printRecord(const char* when) {
    const MD_OBJPROP_DLG& r = g_record;
    std::printf(
        "%s: layer %d, colour 0x%08x (valid %d), name \"%s\", texture \"%s\", bump \"%s\",\n"
        "  transparency %d, highlight %d, isoparm density %d, spotlight hardness %d\n",
        when, r.currentLayer, r.renderColor, r.colorValid, r.name, r.texture, r.bump,
        r.transparency, r.highlight, r.isoparmDensity, r.spotlightHardness);
}

int apply(MD_OBJPROP_DLG*) {
    // Prints the record as the sheet left it, and returns 1 so the apply counts as accepted.
    printRecord("apply");
    return 1;
}

void match(MD_OBJPROP_DLG*, int bump, int colour, int layer, int isoparm, int highlight,
           int texture, int transparency, int spotlight) {
    // Of the eight flags, only colour and layer change the record.
    std::printf(
        "match: bump %d colour %d layer %d isoparm %d highlight %d texture %d "
        "transparency %d spotlight %d\n",
        bump, colour, layer, isoparm, highlight, texture, transparency, spotlight);
    // The stand-in "other object" is red on the Deck layer.
    if (colour == 1) {
        // 0x000000c8 puts 200 in byte 0, which is red, and leaves green and blue at 0. Layer index
        // 2 is Deck in LAYERS.
        g_record.renderColor = 0x000000c8;
        g_record.colorValid = 1;
    }
    if (layer == 1)
        g_record.currentLayer = 2;
}

int chooseColour(MD_HWND, unsigned char* r, unsigned char* g, unsigned char* b) {
    // A host would show its colour chooser; the demo turns the colour a little bluer.
    *r = static_cast<unsigned char>(*r / 2);
    *g = static_cast<unsigned char>(*g / 2);
    *b = static_cast<unsigned char>(*b / 2 + 128);
    return 1;
}

void infoHelp() {
    std::printf("Info help\n");
}
void help(int a, int b) {
    std::printf("help (%d, %d)\n", a, b);
}

void infoFill() {
    // Each line goes through the record's printf-style report function.
    g_record.report("Selected objects: %d\n", g_record.objectCount);
    g_record.report("Hull plate: NURBS surface, 12 x 8 control points\n");
    g_record.report("Deck plate: NURBS surface, 6 x 6 control points\n");
}

}  // namespace

// 0 or 1 when the sheet ran, -100 when the name is not this demo's.
int runObjPropDemo(const char* what) {
    if (std::strcmp(what, "objprop") != 0)
        return -100;
    // g_layers is only appended to, so this relies on the runner being called once per process.
    for (const auto& l : LAYERS) {
        LAYERITEM_DLL item{};
        std::snprintf(item.name, sizeof item.name, "%s", l.name);
        item.flags = LAYER_LISTED;
        item.red = l.r;
        item.green = l.g;
        item.blue = l.b;
        g_layers.push_back(item);
    }
    // The list points into g_layers' storage, so g_layers must not grow while the sheet is open.
    g_layerList = LAYERLIST_DLL{g_layers.data(), int(g_layers.size()), int(g_layers.size()), 0, 8};
    // Zeroing first leaves every field the init call does not set at zero.
    std::memset(&g_record, 0, sizeof g_record);
    // The callbacks defined above are handed over here, and the positions given nullptr get no
    // host callback.
    mdInitObjPropDlg(&g_record, 2, &g_layerList, 1, apply, match, nullptr, nullptr, chooseColour,
                     infoHelp, infoFill, help, nullptr, 0, 0, "", "(varies)", "", 128, -1, 1, -2,
                     -2, 0);
    // The before and after prints bracket the sheet, so they show what apply, match and the dialog
    // itself changed.
    printRecord("before");
    const int result = mdObjPropDlg(&g_record);
    std::printf("mdObjPropDlg: %d\n", result);
    printRecord("after");
    return result < 0 ? 1 : 0;
}
