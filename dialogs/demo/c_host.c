/* The public header must serve C hosts too: this unit is compiled as C into the demo. */
#include "moravdialogs.h"

int demoIsSystemLayerFromC(const char* name) {
    LAYERDLG_DLL record;
    mdInitLayerDlgDll(&record);
    return record.showMode == 0 && mdIsSystemLayer(name);
}
