// Exports whose dialogs are not built yet: they refuse as a dialog that could not be created.
#include "moravdialogs.h"

int CMoravDialogsApp::ObjPropDlg(MD_OBJPROP_DLG* record) {
    if (!record || record->valid != 1)
        return -1;
    return -1;
}

extern "C" {

MD_API int mdViewPortPropDlg(VIEWPORTPROP_DLG* record) {
    if (!record || record->valid != 1)
        return -1;
    return -1;
}

MD_API int mdVamoDlg(REBUILD_DLG*) {
    return 0;
}

}  // extern "C"

int CMvHydroStaticDlg::DoModal(MD_HWND) {
    return -1;
}

int CMvHydroStaticDlg::printf(const char*, ...) {
    return 0;
}
