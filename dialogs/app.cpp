#include "app.h"

#include <QApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>

#include "dialog_support.h"
#include "moravdialogs.h"

namespace pavo::dialogs {
namespace {

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt ends the process when no platform plugin starts, so only try where one can: a platform
// named explicitly (xcb and wayland still need their display), or a display to connect to.
bool platformCanStart() {
    const char* forced = std::getenv("QT_QPA_PLATFORM");
    if (forced && *forced) {
        const char* p = forced;
        while (*p) {
            const char* end = std::strchr(p, ';');
            size_t n = end ? size_t(end - p) : std::strlen(p);
            bool x11 = n >= 3 && std::strncmp(p, "xcb", 3) == 0;
            bool wl = n >= 7 && std::strncmp(p, "wayland", 7) == 0;
            if ((!x11 && !wl && n > 0) || (x11 && envSet("DISPLAY")) ||
                (wl && envSet("WAYLAND_DISPLAY")))
                return true;
            if (!end)
                break;
            p = end + 1;
        }
        return false;
    }
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
}

// The host's application, else one made on first use; null where none can be had.
QApplication* existingOrNew() {
    if (QCoreApplication* core = QCoreApplication::instance()) {
        auto* app = qobject_cast<QApplication*>(core);
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        return app;
    }
    if (!platformCanStart())
        return nullptr;
    static int argc = 1;
    static char name[] = "MoravDialogs";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down at unload would pull it from under the host.
    static QApplication* made = new QApplication(argc, argv);
    return made;
}

}  // namespace

QApplication* ensureApplication() {
    QApplication* app = existingOrNew();
    // Every dialog function starts here: the application, the host's too, gets the dialogs' keys.
    guardStrayAltKeys(app);
    return app;
}

}  // namespace pavo::dialogs
