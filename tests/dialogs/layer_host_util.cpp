/*
 * Builds the layer host used by the dialog tests. The constructor turns each spec into a
 * LAYERITEM_DLL held in the items vector, points the list at that vector and fills the dialog
 * record with the file-local call-backs below. These call-backs get no host pointer, so they reach
 * the host through the static current, which the newest constructor sets and its destructor
 * clears; a host must be alive whenever the library calls back. Each call-back records what it was
 * given and answers with the value the test set.
 */
#include "dialogs/layer_host_util.h"

#include <cstdio>
#include <cstring>

namespace pavo::dialogs::testing {

HostLayers* HostLayers::current = nullptr;

namespace {

// Records the requested capacity; if growAnswer is false it returns 0 and leaves the list as it
// was. Otherwise it resizes items and repoints list.items, because resize may move the buffer;
// count is left to the caller.
int growList(LAYERLIST_DLL* list, int newCapacity) {
    HostLayers* h = HostLayers::current;
    h->grows.push_back(newCapacity);
    if (!h->growAnswer)
        return 0;
    h->items.resize(size_t(newCapacity));
    list->items = h->items.data();
    list->capacity = newCapacity;
    return 1;
}

// Copies map[0] through map[newCount-1] as one entry of remaps.
void remapLayers(const int* map, int newCount) {
    HostLayers::current->remaps.emplace_back(map, map + newCount);
}

int applyChanges(LAYERLIST_DLL*) {
    ++HostLayers::current->applyCalls;
    return HostLayers::current->applyAnswer;
}

// When chooserAnswer is 0, this returns 0 and leaves r, g and b untouched.
int chooseColor(MD_HWND, unsigned char* r, unsigned char* g, unsigned char* b) {
    HostLayers* h = HostLayers::current;
    if (!h->chooserAnswer)
        return 0;
    *r = h->chooseR;
    *g = h->chooseG;
    *b = h->chooseB;
    return 1;
}

void showHelp(int context) {
    HostLayers::current->helps.push_back(context);
}
void onPalette(MD_HWND) {
    ++HostLayers::current->paletteCalls;
}

}  // namespace

HostLayers::HostLayers(const std::vector<HostLayerSpec>& layers, bool listed) {
    current = this;
    for (const HostLayerSpec& s : layers) {
        LAYERITEM_DLL it{};
        // snprintf cuts a name longer than the field and always ends it with a terminator.
        std::snprintf(it.name, sizeof it.name, "%s", s.name);
        it.state = s.state;
        it.flags = s.flags | (listed ? unsigned(LAYER_LISTED) : 0u);
        it.red = s.r;
        it.green = s.g;
        it.blue = s.b;
        items.push_back(it);
    }
    // Pointed at the vector only after every push_back, since each one may move the buffer.
    list.items = items.data();
    list.count = int(items.size());
    list.capacity = int(items.size());
    list.growBy = 4;
    // Initialised before the host fields are filled in, so the assignments below are the values
    // that stay.
    mdInitLayerDlgDll(&record);
    record.layerList = &list;
    record.growList = growList;
    record.remapLayers = remapLayers;
    record.applyChanges = applyChanges;
    record.chooseColor = chooseColor;
    record.showHelp = showHelp;
    record.onQueryNewPalette = onPalette;
    record.helpEnabled = 1;
}

// Clears current only if it still points here, so destroying an older host does not detach a newer
// one.
HostLayers::~HostLayers() {
    if (current == this)
        current = nullptr;
}

std::vector<std::string> HostLayers::names() const {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list.items[i].name);
    return out;
}

// Returns a pointer into items, which stops being valid once growList resizes the vector.
const LAYERITEM_DLL* HostLayers::find(const std::string& name) const {
    for (int i = 0; i < list.count; ++i)
        if (name == list.items[i].name)
            return &list.items[i];
    return nullptr;
}

std::vector<HostLayerSpec> sampleLayers() {
    return {
        {"Default", LAYER_ON, LAYER_CURRENT | LAYER_HAS_OBJECTS, 0, 0, 0},
        {"hull", LAYER_ON, LAYER_HAS_OBJECTS, 200, 30, 30},
        {"Deck", LAYER_OFF, LAYER_HAS_OBJECTS, 30, 140, 30},
        {"Frames", LAYER_LOCKED, LAYER_HAS_OBJECTS, 30, 30, 200},
        {"Notes", LAYER_ON, 0, 10, 0, 0},
        {"Construction", LAYER_OFF, 0, 0, 0, 20},
        {"Hidden", LAYER_ON, 0, 90, 90, 90},
        {"Keel", LAYER_LOCKED, 0, 0, 30, 0},
    };
}

}  // namespace pavo::dialogs::testing
