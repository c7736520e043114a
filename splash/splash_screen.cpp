/*
 * Shows the splash picture in a frameless X window, either on a background thread from library
 * start until a closing rule allows, or modally on the caller's thread until a key or click.
 * SplashWindow owns one display connection, a pixmap holding the picture with its text, and the
 * window that pixmap is copied to on expose. start loads the picture and version text and launches
 * runStartup. notify and stop set flags and write to an eventfd so the thread's poll returns at
 * once. The destructor calls stop, joining the thread before the eventfd is closed.
 */
#include "splash/splash_screen.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pavo::splash {

namespace {

bool displayNamed() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Position of the lowest set bit: 0x07E0 gives 5, and 0 gives 0.
int shiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Counts set bits: 0x07E0 gives 6.
int bitsOf(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += int(mask & 1);
    return n;
}

// One splash window on its own connection: the picture with its text in a pixmap, copied to a
// borderless window centred on the screen, above the other windows.
class SplashWindow {
  public:
    // Returns false without a display, on a non-direct visual or when no image can be made;
    // whatever was already created is released by the destructor once d_ is set.
    bool open(const Picture& pic, const std::string& versionText, bool takeFocus);
    ~SplashWindow();

    Display* display() const { return d_; }
    Window window() const { return window_; }
    bool alive() const { return window_ != 0; }
    void paint();
    void destroyWindow();

  private:
    void drawText(const std::string& versionText);

    Display* d_ = nullptr;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    Visual* visual_ = nullptr;
    Colormap colormap_ = 0;
    int width_ = 0, height_ = 0;
};

bool SplashWindow::open(const Picture& pic, const std::string& versionText, bool takeFocus) {
    if (pic.width <= 0 || !displayNamed())
        return false;
    d_ = XOpenDisplay(nullptr);
    if (!d_)
        return false;
    int screen = DefaultScreen(d_);
    visual_ = DefaultVisual(d_, screen);
    colormap_ = DefaultColormap(d_, screen);
    int depth = DefaultDepth(d_, screen);
    // Direct colour only: the picture's colours go straight into pixel values.
    if (visual_->c_class != TrueColor && visual_->c_class != DirectColor)
        return false;
    width_ = pic.width;
    height_ = pic.height;
    Window root = RootWindow(d_, screen);
    pixmap_ = XCreatePixmap(d_, root, unsigned(width_), unsigned(height_), unsigned(depth));
    XImage* image = XCreateImage(d_, visual_, unsigned(depth), ZPixmap, 0, nullptr,
                                 unsigned(width_), unsigned(height_), 32, 0);
    if (!image)
        return false;
    // XDestroyImage frees this buffer together with the image.
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height_)));
    unsigned long masks[3] = {visual_->red_mask, visual_->green_mask, visual_->blue_mask};
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            uint32_t c = pic.rgb[size_t(y) * size_t(width_) + size_t(x)];
            unsigned long pixel = 0;
            for (int k = 0; k < 3; ++k) {
                // k = 0, 1, 2 take the red, green and blue bytes, at shifts 16, 8 and 0.
                unsigned long v = (c >> (16 - 8 * k)) & 0xFF;
                int bits = bitsOf(masks[k]);
                // Fits the 8-bit channel to the mask's width: a 5-bit mask keeps the top 5 bits
                // (0xFF gives 31), and a 10-bit mask shifts left by 2.
                v = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
                // Green 0x80 with mask 0x07E0: 6 bits, so 0x80 >> 2 = 0x20, which shifted by 5
                // gives 0x400.
                pixel |= (v << shiftOf(masks[k])) & masks[k];
            }
            XPutPixel(image, x, y, pixel);
        }
    GC gc = XCreateGC(d_, pixmap_, 0, nullptr);
    XPutImage(d_, pixmap_, gc, image, 0, 0, 0, 0, unsigned(width_), unsigned(height_));
    XFreeGC(d_, gc);
    XDestroyImage(image);
    // The text is drawn into the pixmap once, so each repaint is only a copy.
    drawText(versionText);

    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // no frame, and above the managed windows
    // With no background the server does not clear the window before an expose, so nothing flashes
    // under the copied pixmap.
    attrs.background_pixmap = None;
    // StructureNotifyMask is needed for the MapNotify wait below.
    attrs.event_mask = ExposureMask | ButtonPressMask | KeyPressMask | StructureNotifyMask;
    // A 600-pixel picture on a 1920-pixel screen gets left = 960 - 300 = 660.
    int left = DisplayWidth(d_, screen) / 2 - width_ / 2;
    int top = DisplayHeight(d_, screen) / 2 - height_ / 2;
    window_ = XCreateWindow(d_, root, left, top, unsigned(width_), unsigned(height_), 0, depth,
                            InputOutput, visual_, CWOverrideRedirect | CWBackPixmap | CWEventMask,
                            &attrs);
    XClassHint hint{const_cast<char*>("splash"), const_cast<char*>("Pavonis Splash")};
    XSetClassHint(d_, window_, &hint);
    Atom type = XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False);
    Atom splashType = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    XChangeProperty(d_, window_, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&splashType), 1);
    XMapRaised(d_, window_);
    if (takeFocus) {
        // The window must be viewable before it can take the focus.
        XEvent ev;
        // XWindowEvent blocks until a matching event arrives, so the loop waits until the window
        // is mapped.
        XWindowEvent(d_, window_, StructureNotifyMask, &ev);
        while (ev.type != MapNotify) XWindowEvent(d_, window_, StructureNotifyMask, &ev);
        XSetInputFocus(d_, window_, RevertToPointerRoot, CurrentTime);
    }
    paint();
    XFlush(d_);
    return true;
}

void SplashWindow::drawText(const std::string& versionText) {
    int screen = DefaultScreen(d_);
    // If the font or the draw object cannot be made, the picture is shown without text.
    XftFont* font = XftFontOpen(d_, screen, XFT_FAMILY, XftTypeString, "DejaVu Sans",
                                XFT_PIXEL_SIZE, XftTypeDouble, 11.0, nullptr);
    XftDraw* draw = XftDrawCreate(d_, pixmap_, visual_, colormap_);
    if (font && draw) {
        XRenderColor grey{0xC0C0, 0xC0C0, 0xC0C0, 0xFFFF};
        XftColor colour;
        if (XftColorAllocValue(d_, visual_, colormap_, &grey, &colour)) {
            // The positions are the top-left corners of the lines.
            auto line = [&](int x, int y, const std::string& text) {
                XftDrawStringUtf8(draw, &colour, font, x, y + font->ascent,
                                  reinterpret_cast<const FcChar8*>(text.data()), int(text.size()));
            };
            line(321, 93, versionText);
            line(321, 216, NOTICE_LINE);
            line(321, 230, MAKER_LINE);
            XftColorFree(d_, visual_, colormap_, &colour);
        }
    }
    if (draw)
        XftDrawDestroy(draw);
    if (font)
        XftFontClose(d_, font);
}

// Does nothing after destroyWindow, so a late expose cannot draw into a destroyed window.
void SplashWindow::paint() {
    if (!window_)
        return;
    GC gc = XCreateGC(d_, window_, 0, nullptr);
    XCopyArea(d_, pixmap_, window_, gc, 0, 0, unsigned(width_), unsigned(height_), 0, 0);
    XFreeGC(d_, gc);
}

// The flush makes the server remove the window at once, even if the thread then sleeps in poll.
void SplashWindow::destroyWindow() {
    if (window_) {
        XDestroyWindow(d_, window_);
        window_ = 0;
        XFlush(d_);
    }
}

// Nothing was opened when d_ is null; otherwise the window, the pixmap and then the connection are
// released in that order.
SplashWindow::~SplashWindow() {
    if (!d_)
        return;
    destroyWindow();
    if (pixmap_)
        XFreePixmap(d_, pixmap_);
    XCloseDisplay(d_);
}

class SteadyClock : public SplashClock {
  public:
    int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

const SteadyClock STEADY_CLOCK;

}  // namespace

SplashScreen::SplashScreen(const SplashClock* clock) : clock_(clock ? clock : &STEADY_CLOCK) {
    // Non-blocking so that the draining reads in runStartup stop when the counter is empty; if
    // eventfd fails, wakeFd_ is negative and start does nothing.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SplashScreen::~SplashScreen() {
    stop();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

int64_t SplashScreen::now() const {
    return clock_->nowMs();
}

void SplashScreen::start() {
    // Starts at most one thread, and none without a display, an eventfd or a picture that decodes.
    if (thread_.joinable() || !displayNamed() || wakeFd_ < 0)
        return;
    picture_ = builtInPicture();
    versionText_ = ownVersionLine();
    if (picture_.width <= 0)
        return;
    // Set before the thread exists so showModal sees a nonzero handle during startup; runStartup
    // replaces it with the window id and clears it on exit.
    startupHandle_ = reinterpret_cast<uintptr_t>(this);
    thread_ = std::thread([this] { runStartup(); });
}

void SplashScreen::wake() {
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) < 0) {
            // The counter is full: the thread is awake anyway.
        }
    }
}

void SplashScreen::notify() {
    // notified_ is set before the wake so the woken thread sees it.
    notified_ = true;
    wake();
}

void SplashScreen::stop() {
    stopping_ = true;
    wake();
    // Joining only a joinable thread lets stop run again from the destructor.
    if (thread_.joinable())
        thread_.join();
}

void SplashScreen::runStartup() {
    {
        // The window lives in this inner scope, so it is closed before startupHandle_ is cleared.
        SplashWindow win;
        if (win.open(picture_, versionText_, false)) {
            startupWindow_ = win.window();
            startupHandle_ = win.window();
            int64_t shownAt = now();
            Display* d = win.display();
            for (;;) {
                while (XPending(d)) {
                    XEvent ev;
                    XNextEvent(d, &ev);
                    if (ev.type == Expose && ev.xexpose.count == 0) {
                        win.paint();
                    } else if (ev.type == ButtonPress &&
                               (ev.xbutton.button == Button1 || ev.xbutton.button == Button3)) {
                        // A click takes the picture away; the thread still waits for its rule.
                        win.destroyWindow();
                        startupWindow_ = 0;
                    }
                }
                XFlush(d);
                // The closing rule is given whether notify came, when the window was shown and the
                // current time; stop overrides it.
                if (stopping_ || startupSplashMayClose(notified_, shownAt, now()))
                    break;
                pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
                ::poll(fds, 2, notified_ ? 50 : 500);
                uint64_t drained;
                // Draining the counter keeps the next poll from returning at once.
                while (::read(wakeFd_, &drained, sizeof drained) > 0) {
                }
            }
        }
        startupWindow_ = 0;
    }
    startupHandle_ = 0;
}

void* SplashScreen::showModal() {
    // Prefers an open modal window, then the startup handle: this object's address before the
    // startup window exists, the window id after.
    if (unsigned long w = modalWindow_.load())
        return reinterpret_cast<void*>(uintptr_t(w));
    if (uintptr_t h = startupHandle_.load())
        return reinterpret_cast<void*>(h);
    // Only one caller runs the modal loop; a concurrent caller returns modalWindow_ with its low
    // bit set, so 0 becomes 1.
    std::unique_lock<std::mutex> lock(modalMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return reinterpret_cast<void*>(uintptr_t(modalWindow_.load()) | 1);
    Picture pic = builtInPicture();
    SplashWindow win;
    if (!win.open(pic, ownVersionLine(), true))
        return nullptr;
    modalWindow_ = win.window();
    Display* d = win.display();
    // XNextEvent blocks; a key press or button 1 or 3 destroys the window and ends the loop.
    while (win.alive()) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == Expose && ev.xexpose.count == 0)
            win.paint();
        else if (ev.type == KeyPress || (ev.type == ButtonPress && (ev.xbutton.button == Button1 ||
                                                                    ev.xbutton.button == Button3)))
            win.destroyWindow();
    }
    // Cleared on the way out; after the modal loop the result is always nullptr.
    modalWindow_ = 0;
    return nullptr;
}

}  // namespace pavo::splash
