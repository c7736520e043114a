// mdialogs-demo: a small stand-in host for MoravDialogs. "mdialogs-demo <dialog>" fills the
// dialog's record or class with sample data, opens it and prints what came back.
#include <cstdio>
#include <cstring>
#include <vector>

#include "moravdialogs.h"

// C linkage is needed because c_host.c is compiled as C.
extern "C" int demoIsSystemLayerFromC(const char* name);
// Each runner below returns -100 when the name is not one of its own, so main can fall through to
// the next.
int runMoreDialogs(const char* what);
// IGES export dialogs (iges_demo.cpp).
int runIgesDemo(const char* what);
// Object Properties sheet (objprop_demo.cpp).
int runObjPropDemo(const char* what);
// File dialogs (file_dialogs_demo.cpp).
int runFileDialogs(const char* what);

namespace {

struct SampleLayer {
    const char* name;
    int state;
    unsigned flags;
    unsigned char r, g, b;
};

// Default is the current layer, Frames is off and Construction is locked. Only the first four
// layers carry LAYER_HAS_OBJECTS.
const SampleLayer SAMPLE_LAYERS[] = {
    {"Default", LAYER_ON, LAYER_CURRENT | LAYER_HAS_OBJECTS, 0, 0, 0},
    {"Hull", LAYER_ON, LAYER_HAS_OBJECTS, 200, 30, 30},
    {"Deck", LAYER_ON, LAYER_HAS_OBJECTS, 30, 140, 30},
    {"Frames", LAYER_OFF, LAYER_HAS_OBJECTS, 30, 30, 200},
    {"Construction", LAYER_LOCKED, 0, 160, 160, 0},
    {"Notes", LAYER_ON, 0, 0, 160, 160},
    {"Hidden", LAYER_ON, 0, 90, 90, 90},
};

// g_items owns the entries and g_list points into them. growList keeps the two in step when the
// dialog needs more room.
std::vector<LAYERITEM_DLL> g_items;
LAYERLIST_DLL g_list;

void fillLayers() {
    g_items.clear();
    for (const SampleLayer& s : SAMPLE_LAYERS) {
        LAYERITEM_DLL item{};
        std::snprintf(item.name, sizeof item.name, "%s", s.name);
        item.state = s.state;
        // Every sample layer is also marked as listed.
        item.flags = s.flags | LAYER_LISTED;
        item.red = s.r;
        item.green = s.g;
        item.blue = s.b;
        g_items.push_back(item);
    }
    // Count equals capacity at the start, so adding any layer has to go through growList.
    g_list.items = g_items.data();
    g_list.count = int(g_items.size());
    g_list.capacity = int(g_items.size());
    g_list.reserved = 0;
    g_list.growBy = 8;
}

int growList(LAYERLIST_DLL* list, int newCapacity) {
    // resize may move the storage and value-initialises the new entries. The items pointer is
    // therefore refreshed before returning 1.
    g_items.resize(size_t(newCapacity));
    list->items = g_items.data();
    list->capacity = newCapacity;
    return 1;
}

void remapLayers(const int* map, int newCount) {
    std::printf("remap:");
    // Prints the first newCount entries of the map.
    for (int i = 0; i < newCount; ++i) std::printf(" %d", map[i]);
    std::printf(" (count %d)\n", newCount);
}

void printLayers() {
    // This reads g_list.count after the dialog, so it shows layers the dialog added or removed.
    for (int i = 0; i < g_list.count; ++i) {
        const LAYERITEM_DLL& it = g_list.items[i];
        std::printf("  %-20s state %d flags 0x%03x colour %d,%d,%d\n", it.name, it.state, it.flags,
                    it.red, it.green, it.blue);
    }
}

void showHelp(int context) {
    std::printf("help requested (context %d)\n", context);
}

int runLayers() {
    fillLayers();
    // The check is made through the C unit, which confirms the header also works when compiled as
    // C.
    for (const SampleLayer& s : SAMPLE_LAYERS)
        if (demoIsSystemLayerFromC(s.name))
            std::printf("(%s is a system layer: the dialog does not show it)\n", s.name);
    LAYERDLG_DLL rec;
    // The record is initialised to its defaults first. Only the fields below are then changed.
    mdInitLayerDlgDll(&rec);
    rec.layerList = &g_list;
    rec.growList = growList;
    rec.remapLayers = remapLayers;
    rec.helpEnabled = 1;
    rec.showHelp = showHelp;
    rec.windowLeft = -1;
    // All three colour bytes are 0xa0, that is 160, so new layers start grey.
    rec.newLayerColor = 0x00a0a0a0;
    int result = mdLayerControlDialog(&rec);
    std::printf("mdLayerControlDialog: %d\n", result);
    // The layers are printed only when the dialog did not fail.
    if (result >= 0)
        printLayers();
    return result < 0 ? 1 : 0;
}

class DemoSelLayers : public CMvDlgSelLayers {
  public:
    const char* GetLayer(int index, int* color, int* offered) override {
        const SampleLayer& s = SAMPLE_LAYERS[index];
        *color = s.r | (s.g << 8) | (s.b << 16);
        *offered = 1;
        return s.name;
    }
    // The count and the names share one output line, and the caller ends it after SelectLayers
    // returns.
    void SetSelectedCount(int count) override { std::printf("selected %d layer(s):", count); }
    void SetSelectedLayer(int, int layerIndex) override {
        std::printf(" %s", SAMPLE_LAYERS[layerIndex].name);
    }
};

int runSelectLayers(int listStyle) {
    DemoSelLayers host;
    int n = int(sizeof SAMPLE_LAYERS / sizeof SAMPLE_LAYERS[0]);
    // n is 7, covering all sample layers, and the title follows the list style.
    int result = host.SelectLayers(nullptr, listStyle ? "Select Layers" : "Select a Layer", n, 0,
                                   nullptr, listStyle);
    std::printf("\nSelectLayers: %d\n", result);
    return result < 0 ? 1 : 0;
}

class DemoFlavors : public CMvDlgFlavors {
  public:
    const char* GetFlavor(int index) override {
        static const char* const FLAVORS[] = {"Vanilla", "Chocolate", "Strawberry", "Pistachio",
                                              nullptr};
        // Indices 0 to 3 return a flavor and anything from 4 up returns null, which ends the list.
        return index < 4 ? FLAVORS[index] : nullptr;
    }
};

int runFlavors(int listStyle) {
    DemoFlavors host;
    // The buffer holds the starting text and receives the chosen flavor, which is printed
    // afterwards.
    char buffer[64] = "Chocolate";
    int result =
        host.GetFlavorFromList(nullptr, "Choose a flavor", buffer, sizeof buffer, listStyle);
    std::printf("GetFlavorFromList: %d \"%s\"\n", result, buffer);
    return result < 0 ? 1 : 0;
}

class DemoUndo : public CMvDlgUndo {
  public:
    const char* GetUndoTitle(int index) override {
        static const char* const STEPS[] = {"Move", "Rotate", "Fillet edges", "Loft", nullptr};
        // Four undo steps, after which null ends the list.
        return index < 4 ? STEPS[index] : nullptr;
    }
    int GetActiveHeaderString(int undoIndex, int line, char* buffer,
                              int bufferLength) const override {
        if (line >= 2)
            return 0;
        std::snprintf(buffer, size_t(bufferLength), "step %d: active header %d", undoIndex, line);
        return 1;
    }
    int GetUndoHeaderString(int undoIndex, int line, char* buffer,
                            int bufferLength) const override {
        if (line >= 1)
            return 0;
        std::snprintf(buffer, size_t(bufferLength), "step %d: undo header", undoIndex);
        return 1;
    }
};

// Every one of the nine host operations returns 0.
class DemoPick : public CPickObjectsDlg {
  public:
    int hostOperation1() override { return 0; }
    int hostOperation2() override { return 0; }
    int hostOperation3() override { return 0; }
    int hostOperation4() override { return 0; }
    int hostOperation5() override { return 0; }
    int hostOperation6() override { return 0; }
    int hostOperation7() override { return 0; }
    int hostOperation8() override { return 0; }
    int hostOperation9() override { return 0; }
};

// The list goes to stderr, and 2 becomes the exit status for a missing or unknown dialog name.
int usage() {
    std::fprintf(stderr,
                 "usage: mdialogs-demo DIALOG\n"
                 "  layers        Edit Layers\n"
                 "  selectlayers  Select Layer (several)\n"
                 "  selectlayer   Select Layer (one, drop-down list style)\n"
                 "  flavors       flavor list\n"
                 "  flavordrop    flavor drop-down list\n"
                 "  undocount     Select What To Undo\n"
                 "  undotree      Undo History\n"
                 "  filterselect  Filter Select\n"
                 "  viewport      Viewport Properties\n"
                 "  rebuild       Rebuild Options (curves)\n"
                 "  rebuildsurf   Rebuild Options (surfaces)\n"
                 "  hydrostatics  Hydrostatics\n"
                 // IGES export dialogs
                 "  iges          IGES Export Options (on a temporary INI file)\n"
                 "  igesdetailed  IGES Export Detailed Options (the same)\n"
                 // Object Properties
                 "  objprop       Object Properties (two objects)\n"
                 // File dialogs
                 "  bitmapopen    open a bitmap (with preview)\n"
                 "  bitmapsave    save a bitmap\n"
                 "  modelopen     open a 3D model (with preview)\n"
                 "  modelsave     save a 3D model (with Save small)\n");
    return 2;
}

}  // namespace

// The names handled here are checked first. The four runners are then tried in turn, and any
// result other than -100 ends the program. A name nobody claims falls back to usage.
int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const char* what = argv[1];
    if (std::strcmp(what, "layers") == 0)
        return runLayers();
    if (std::strcmp(what, "selectlayers") == 0)
        return runSelectLayers(1);
    if (std::strcmp(what, "selectlayer") == 0)
        return runSelectLayers(0);
    if (std::strcmp(what, "flavors") == 0)
        return runFlavors(1);
    if (std::strcmp(what, "flavordrop") == 0)
        return runFlavors(0);
    if (std::strcmp(what, "undocount") == 0) {
        DemoUndo host;
        int n = host.GetUndoCount("Select What To Undo", nullptr);
        std::printf("GetUndoCount: %d\n", n);
        // A negative count becomes exit status 1.
        return n < 0 ? 1 : 0;
    }
    if (std::strcmp(what, "undotree") == 0) {
        DemoUndo host;
        host.DisplayUndoTree("Undo History", nullptr);
        return 0;
    }
    if (std::strcmp(what, "filterselect") == 0) {
        DemoPick host;
        int r = host.DoModal(nullptr);
        std::printf("DoModal: %d\n", r);
        return r < 0 ? 1 : 0;
    }
    if (int r = runMoreDialogs(what); r != -100)
        return r;
    // IGES export dialogs
    if (int r = runIgesDemo(what); r != -100)
        return r;
    // Object Properties.
    if (int r = runObjPropDemo(what); r != -100)
        return r;
    // File dialogs
    if (int r = runFileDialogs(what); r != -100)
        return r;
    return usage();
}
