// Exports whose dialogs are not built yet: they refuse as a dialog that could not be created.
#include "moravdialogs.h"

int CMoravDialogsApp::ObjPropDlg(MD_OBJPROP_DLG* record) {
    if (!record || record->valid != 1)
        return -1;
    return -1;
}

