// A stand-in application for the splash tests: loads libsplash.so (which shows the start-up
// splash), waits, notifies, waits, unloads. Any argument it does not know (such as -NOSPLASH)
// is only there to be seen in its command line.
//   splash_host NOTIFY_AFTER_MS EXIT_AFTER_MS [switches...]
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xft/Xft.h>

#include "platform/verinfo/version_info.h"

PAVO_VERSION_SECTION("7.8.9", "7.8", "");

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    // Like a real application, this one has its font libraries loaded for its own use; they
    // keep their caches across the splash library's unload.
    if (XftGetVersion() <= 0)
        return 4;
    int notifyAfter = std::atoi(argv[1]), exitAfter = std::atoi(argv[2]);
    std::string self = argv[0];
    std::string lib = self.substr(0, self.rfind('/') + 1) + "libsplash.so";
    void* h = dlopen(lib.c_str(), RTLD_NOW);
    if (!h) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto notify = reinterpret_cast<void (*)()>(dlsym(h, "SplashScreenNotify"));
    auto show = reinterpret_cast<void* (*)()>(dlsym(h, "ShowSplash"));
    std::printf("loaded\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(notifyAfter));
    notify();
    // ShowSplash while the start-up splash is up answers at once; asked only with --probe, as
    // it would otherwise wait for a click.
    bool probe = false;
    for (int i = 3; i < argc; ++i) probe = probe || std::string(argv[i]) == "--probe";
    std::printf("notified up=%d\n", probe ? show() != nullptr : -1);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(exitAfter - notifyAfter));
    dlclose(h);
    std::printf("unloaded\n");
    return 0;
}
