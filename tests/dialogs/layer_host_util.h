#pragma once

// A stand-in host for the layer dialogs: owns a layer list, grows it, and records what the
// library called back with.

#include <string>
#include <vector>

#include "moravdialogs.h"

namespace pavo::dialogs::testing {

struct HostLayerSpec {
    const char* name;
    int state;
    unsigned flags;
    unsigned char r, g, b;
};

class HostLayers {
  public:
    // Every layer gets LAYER_LISTED unless `listed` is false.
    explicit HostLayers(const std::vector<HostLayerSpec>& layers, bool listed = true);
    ~HostLayers();

    LAYERLIST_DLL list{};
    std::vector<LAYERITEM_DLL> items;
    LAYERDLG_DLL record{};

    // What the call-backs saw.
    std::vector<std::vector<int>> remaps;  // each call: map[0 .. newCount-1]
    std::vector<int> grows;                // requested capacities
    std::vector<int> helps;
    int applyCalls = 0;
    int applyAnswer = 1;
    int paletteCalls = 0;
    bool growAnswer = true;
    // Next colour the chooser answers with (and whether it answers at all).
    int chooserAnswer = 0;
    unsigned char chooseR = 0, chooseG = 0, chooseB = 0;

    std::vector<std::string> names() const;
    const LAYERITEM_DLL* find(const std::string& name) const;

    static HostLayers* current;
};

// The layer set the tests share: seven ordinary layers with different states, colours and
// objects, plus the system layer "Hidden".
std::vector<HostLayerSpec> sampleLayers();

}  // namespace pavo::dialogs::testing
