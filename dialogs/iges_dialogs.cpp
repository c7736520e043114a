// The IGES export dialogs' entry point. The dialogs themselves are not built yet: after its
// argument checks the call answers as a dialog that could not be created.
#include <strings.h>

#include "app.h"
#include "iges_options.h"

namespace {

// The mode buffer is at least 9 bytes: never compare or write beyond that.
bool modeIsDetailed(const char* mode) { return strncasecmp(mode, "detailed", 9) == 0; }

}  // namespace

MD_API int mdIgesDlg(char* mode, CIgesDlgControl* control, CIgesHeader* header) {
    if (!mode || !control || !header)
        return -1;
    (void)modeIsDetailed(mode);
    if (!pavo::dialogs::ensureApplication())
        return -1;
    return -1;
}
