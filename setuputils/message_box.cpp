#include "setuputils/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <X11/Xlib.h>

namespace pavo::setuputils {

namespace {

bool offscreenPlatform() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return qpa && std::strncmp(qpa, "offscreen", 9) == 0;
}

// Qt ends the process when it cannot reach the display, so make sure it can first.
bool displayReachable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    Display* d = XOpenDisplay(display);
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

bool answerYesSetting() {
    const char* a = std::getenv(ANSWER_SETTING);
    return a && strcasecmp(a, "yes") == 0;
}

}  // namespace

Answer showMessage(const InstallerCallBlock*, std::string_view text, std::string_view caption,
                   BoxKind kind) {
    std::string title = caption.empty() ? std::string(LIBRARY_NAME) : std::string(caption);
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance()) {
        if (!offscreenPlatform() && !displayReachable()) {
            // No screen to ask on: the message goes to the installer's log instead.
            std::fprintf(stderr, "%s: %.*s\n", title.c_str(), int(text.size()), text.data());
            if (kind == BoxKind::OK)
                return Answer::OK;
            return answerYesSetting() ? Answer::YES : Answer::NO;
        }
        static int argc = 1;
        static char name[] = "Morav1_1SetupUtils";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    // The engine's window is not a Qt window: the box has no owner and stays above the rest.
    QMessageBox box(kind == BoxKind::OK ? QMessageBox::NoIcon : QMessageBox::Question,
                    QString::fromStdString(title),
                    QString::fromUtf8(text.data(), qsizetype(text.size())),
                    kind == BoxKind::OK ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No));
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    int pressed = box.exec();
    if (kind == BoxKind::OK)
        return Answer::OK;
    return pressed == QMessageBox::No ? Answer::NO : Answer::YES;
}

}  // namespace pavo::setuputils
