// Constructors, copies and default operations of the exported classes, and the application
// object. The dialogs behind their members live with each dialog family.
#include "moravdialogs.h"

CMvDlgFlavors::CMvDlgFlavors() = default;
CMvDlgFlavors::CMvDlgFlavors(const CMvDlgFlavors&) = default;
CMvDlgFlavors& CMvDlgFlavors::operator=(const CMvDlgFlavors&) = default;
CMvDlgFlavors::~CMvDlgFlavors() = default;

CMvDlgSelLayers::CMvDlgSelLayers()
    : layerCount(-1), currentLayer(-1), title(nullptr), listStyle(0), palette(nullptr) {}
CMvDlgSelLayers::CMvDlgSelLayers(const CMvDlgSelLayers&) = default;
CMvDlgSelLayers& CMvDlgSelLayers::operator=(const CMvDlgSelLayers&) = default;
CMvDlgSelLayers::~CMvDlgSelLayers() = default;
void CMvDlgSelLayers::OnQueryNewPalette(MD_HWND) {}

// hostValue is deliberately left as the host's memory had it: only copies carry it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
CMvDlgUndo::CMvDlgUndo() {}
CMvDlgUndo::CMvDlgUndo(const CMvDlgUndo& other) : hostValue(other.hostValue) {}
CMvDlgUndo& CMvDlgUndo::operator=(const CMvDlgUndo& other) {
    hostValue = other.hostValue;
    return *this;
}
#pragma GCC diagnostic pop
CMvDlgUndo::~CMvDlgUndo() = default;
int CMvDlgUndo::GetActiveHeaderString(int, int, char*, int) const {
    return 0;
}
int CMvDlgUndo::GetUndoHeaderString(int, int, char*, int) const {
    return 0;
}

CMvHydroStaticDlg::CMvHydroStaticDlg() : reportControl(nullptr), savedWindowRect{0, 0, 0, 0} {}
CMvHydroStaticDlg::CMvHydroStaticDlg(const CMvHydroStaticDlg&) = default;
CMvHydroStaticDlg& CMvHydroStaticDlg::operator=(const CMvHydroStaticDlg&) = default;
CMvHydroStaticDlg::~CMvHydroStaticDlg() = default;

CPickObjectsDlg::CPickObjectsDlg() = default;
CPickObjectsDlg::CPickObjectsDlg(const CPickObjectsDlg&) = default;
CPickObjectsDlg& CPickObjectsDlg::operator=(const CPickObjectsDlg&) = default;
CPickObjectsDlg::~CPickObjectsDlg() = default;

namespace pavo::dialogs {
// Set by the application object's constructor; the Edit Layers dialog keeps it.
CMoravDialogsApp* g_theApp = nullptr;
}  // namespace pavo::dialogs

CMoravDialogsApp::CMoravDialogsApp() {
    pavo::dialogs::g_theApp = this;
}

namespace {
CMoravDialogsApp theApp;
}

extern "C" {

MD_API int mdLayerControlDialog(LAYERDLG_DLL* record) {
    return theApp.LayerControlDialog(record);
}

MD_API int mdObjPropDlg(MD_OBJPROP_DLG* record) {
    return theApp.ObjPropDlg(record);
}

}  // extern "C"
