// mdialogs-demo: a small stand-in host for MoravDialogs. "mdialogs-demo <dialog>" fills the
// dialog's record or class with sample data, opens it and prints what came back.
#include <cstdio>
#include <cstring>
#include <vector>

#include "moravdialogs.h"

namespace {

struct SampleLayer {
    const char* name;
    int state;
    unsigned flags;
    unsigned char r, g, b;
};

const SampleLayer SAMPLE_LAYERS[] = {
    {"Default", LAYER_ON, LAYER_CURRENT | LAYER_HAS_OBJECTS, 0, 0, 0},
    {"Hull", LAYER_ON, LAYER_HAS_OBJECTS, 200, 30, 30},
    {"Deck", LAYER_ON, LAYER_HAS_OBJECTS, 30, 140, 30},
    {"Frames", LAYER_OFF, LAYER_HAS_OBJECTS, 30, 30, 200},
    {"Construction", LAYER_LOCKED, 0, 160, 160, 0},
    {"Notes", LAYER_ON, 0, 0, 160, 160},
    {"Hidden", LAYER_ON, 0, 90, 90, 90},
};

std::vector<LAYERITEM_DLL> g_items;
LAYERLIST_DLL g_list;

void fillLayers() {
    g_items.clear();
    for (const SampleLayer& s : SAMPLE_LAYERS) {
        LAYERITEM_DLL item{};
        std::snprintf(item.name, sizeof item.name, "%s", s.name);
        item.state = s.state;
        item.flags = s.flags | LAYER_LISTED;
        item.red = s.r;
        item.green = s.g;
        item.blue = s.b;
        g_items.push_back(item);
    }
    g_list.items = g_items.data();
    g_list.count = int(g_items.size());
    g_list.capacity = int(g_items.size());
    g_list.reserved = 0;
    g_list.growBy = 8;
}

int growList(LAYERLIST_DLL* list, int newCapacity) {
    g_items.resize(size_t(newCapacity));
    list->items = g_items.data();
    list->capacity = newCapacity;
    return 1;
}

void remapLayers(const int* map, int newCount) {
    std::printf("remap:");
    for (int i = 0; i < newCount; ++i)
        std::printf(" %d", map[i]);
    std::printf(" (count %d)\n", newCount);
}

void printLayers() {
    for (int i = 0; i < g_list.count; ++i) {
        const LAYERITEM_DLL& it = g_list.items[i];
        std::printf("  %-20s state %d flags 0x%03x colour %d,%d,%d\n", it.name, it.state,
                    it.flags, it.red, it.green, it.blue);
    }
}

void showHelp(int context) { std::printf("help requested (context %d)\n", context); }

int runLayers() {
    fillLayers();
    LAYERDLG_DLL rec;
    mdInitLayerDlgDll(&rec);
    rec.layerList = &g_list;
    rec.growList = growList;
    rec.remapLayers = remapLayers;
    rec.helpEnabled = 1;
    rec.showHelp = showHelp;
    rec.windowLeft = -1;
    rec.newLayerColor = 0x00a0a0a0;
    int result = mdLayerControlDialog(&rec);
    std::printf("mdLayerControlDialog: %d\n", result);
    if (result >= 0)
        printLayers();
    return result < 0 ? 1 : 0;
}

int usage() {
    std::fprintf(stderr, "usage: mdialogs-demo layers\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    if (std::strcmp(argv[1], "layers") == 0)
        return runLayers();
    return usage();
}
