// MoravIsRunning: is there a top-level window of the CAD application's class?
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "setuputils/call_block.h"
#include "setuputils/export_guard.h"
#include "setuputils/helpers.h"

using namespace pavo::setuputils;

namespace {

// A window may vanish while it is looked at; that is no reason to end the installer.
int ignoreXError(Display*, XErrorEvent*) {
    // Installed as the X error handler while searching; returning 0 discards the error.
    return 0;
}

// Compares only the class part of the hint, exactly and case-sensitively; both returned strings
// are freed whether or not they match.
bool hasClass(Display* d, Window w, const char* className) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    bool match = hint.res_class && std::strcmp(hint.res_class, className) == 0;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

bool hasProperty(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asking for zero length fetches only the property's type, which is None when the window lacks
    // the property.
    if (XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return false;
    if (data)
        XFree(data);
    return type != None;
}

// An empty vector when the query fails or the window has no children.
std::vector<Window> children(Display* d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

// The client window inside a window manager's frame: the one carrying WM_STATE.
bool clientHasClass(Display* d, Window w, Atom wmState, const char* className, int depth) {
    if (hasProperty(d, w, wmState))
        return hasClass(d, w, className);
    // depth limits how many levels below a frame are searched; searchScreen starts it at 3.
    if (depth == 0)
        return false;
    for (Window c : children(d, w))
        if (clientHasClass(d, c, wmState, className, depth - 1))
            return true;
    return false;
}

bool searchScreen(Display* d, Window root, const char* className) {
    // Passing True for only_if_exists yields None when the atom was never created, so no atom is
    // created just to look for the list.
    Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 32-bit entries from the root's list of managed windows; a result in
        // any other format is ignored.
        if (XGetWindowProperty(d, root, clientList, 0, 1 << 16, False, XA_WINDOW, &type, &format,
                               &items, &after, &data) == Success &&
            data) {
            bool found = false;
            if (format == 32) {
                auto* windows = reinterpret_cast<Window*>(data);
                for (unsigned long i = 0; i < items && !found; ++i)
                    found = hasClass(d, windows[i], className);
            }
            XFree(data);
            if (found)
                return true;
        }
    }
    // Fallback when the list is missing or holds no match: walks the root's children, checking
    // each top-level window itself and then its descendants for a client window.
    Atom wmState = XInternAtom(d, "WM_STATE", False);
    for (Window top : children(d, root))
        if (hasClass(d, top, className) || clientHasClass(d, top, wmState, className, 3))
            return true;
    return false;
}

}  // namespace

namespace pavo::setuputils {

bool topLevelWindowOfClassExists(const char* className) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* d = XOpenDisplay(name);
    if (!d)
        return false;
    auto previous = XSetErrorHandler(ignoreXError);
    bool found = false;
    for (int s = 0; s < ScreenCount(d) && !found; ++s)
        found = searchScreen(d, RootWindow(d, s), className);
    // Flushes pending requests so any errors they cause reach ignoreXError before the previous
    // handler is restored.
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return found;
}

}  // namespace pavo::setuputils

// Returns 1 when a matching window exists on any screen and 0 otherwise, including when no display
// can be opened.
extern "C" int MoravIsRunning(InstallerCallBlock*) {
    return guardedExport([&] { return topLevelWindowOfClassExists(MORAV_WINDOW_CLASS) ? 1 : 0; });
}
