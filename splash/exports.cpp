// The library's exports and the one object that shows the start-up splash while the library is
// loaded: made at load, its destructor stops and joins the splash thread at unload.
#include <fstream>
#include <iterator>
#include <string>

#include "splash/picture.h"
#include "splash/splash_screen.h"

namespace {

std::string ownCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SplashLibrary {
  public:
    SplashLibrary() {
        if (!pavo::splash::commandLineAsksNoSplash(ownCommandLine()))
            screen.start();
    }
    pavo::splash::SplashScreen screen;
};

SplashLibrary library;

}  // namespace

extern "C" __attribute__((visibility("default"))) void SplashScreenNotify() {
    library.screen.notify();
}

extern "C" __attribute__((visibility("default"))) void* ShowSplash() {
    return library.screen.showModal();
}
